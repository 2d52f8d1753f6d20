// The download daemon's completion event, passed in SLSKD_SCRIPT_DATA.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace shelver::control {

// The data versions of the event that this tool knows.
inline constexpr std::array<int64_t, 1> supportedVersions{0};

struct DownloadDirectoryComplete {
    int64_t Version = 0;
    std::string LocalDirectoryName;
    std::string RemoteDirectoryName;
    std::string Username;
    std::string Id;    // for the run's record only: never checked
    std::string Type;  // empty when the event has none, which is taken as a finished directory

    // An event of another kind than a finished directory: the run ignores it.
    bool IsOtherType() const;

    // Logs the version warning when Version is not a supported one.
    void WarnVersion() const;
};

// Decodes the event text (one JSON text) into a zeroed record; keys "type", "version",
// "localDirectoryName", "remoteDirectoryName", "username" and "id" (a string, or a
// number kept as written; any other value is ignored).
Result<DownloadDirectoryComplete> decodeEvent(std::string_view json);

inline constexpr std::string_view kEventVariable = "SLSKD_SCRIPT_DATA";

// The event branch of choosing the directory: decode, warn about the version, and
// return the event, whose local directory name is used as it is. The driver then
// turns progress lines off. Errors begin "SLSKD_SCRIPT_DATA: "; an event that is not a
// JSON object, or has no (or an empty) localDirectoryName, is one. An event of another type
// is returned as it is, without those checks and without the warning.
Result<DownloadDirectoryComplete> acceptEvent(std::string_view json);

}  // namespace shelver::control
