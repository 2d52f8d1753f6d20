#include "control/event.h"

#include "base/log.h"

namespace shelver::control {

// Placeholders until the event decoder lands.
void DownloadDirectoryComplete::WarnVersion() const {}

Result<DownloadDirectoryComplete> decodeEvent(std::string_view) {
    return fail("event decoding not available yet");
}

Result<std::string> directoryFromEvent(std::string_view json) {
    const DownloadDirectoryComplete event = TRY(decodeEvent(json));
    event.WarnVersion();
    printLogs = false;
    return event.LocalDirectoryName;
}

}  // namespace shelver::control
