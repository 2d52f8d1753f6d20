// The download daemon's completion event, passed in SLSKD_SCRIPT_DATA.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace shelver::control {

struct DownloadDirectoryComplete {
    int64_t Version = 0;
    std::string LocalDirectoryName;
    std::string RemoteDirectoryName;
    std::string Username;

    // Logs the version warning when Version is not a supported one.
    void WarnVersion() const;
};

// Decodes the event text (one JSON text) into a record.
Result<DownloadDirectoryComplete> decodeEvent(std::string_view json);

// The event branch of choosing the directory: decode, warn about the version,
// turn progress lines off, and return the local directory name as it is.
Result<std::string> directoryFromEvent(std::string_view json);

}  // namespace shelver::control
