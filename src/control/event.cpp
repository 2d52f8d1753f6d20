#include "control/event.h"

#include <algorithm>

#include "base/log.h"
#include "control/json.h"

namespace shelver::control {

namespace {

// The supported versions in decimal, joined by "," without blanks: "0", or "0,1".
std::string renderVersions() {
    std::string out;
    for (const int64_t version : supportedVersions) {
        if (!out.empty()) out += ',';
        out += std::to_string(version);
    }
    return out;
}

}  // namespace

void DownloadDirectoryComplete::WarnVersion() const {
    if (std::ranges::find(supportedVersions, Version) != supportedVersions.end()) return;
    logLine("WARNING: Given data version not supported. Supported versions: " + renderVersions() +
            ". Given version: " + std::to_string(Version) +
            ". Continuing, but there may be demons\n");
}

bool DownloadDirectoryComplete::IsOtherType() const {
    return !Type.empty() && Type != "DownloadDirectoryComplete";
}

Result<DownloadDirectoryComplete> decodeEvent(std::string_view json) {
    DownloadDirectoryComplete event;
    const JsonField fields[] = {
        {"type", &event.Type},
        {"version", &event.Version},
        {"localDirectoryName", &event.LocalDirectoryName},
        {"remoteDirectoryName", &event.RemoteDirectoryName},
        {"username", &event.Username},
        {"id", LooseText{&event.Id}},
    };
    TRY(decodeJsonRecord(json, fields));
    return event;
}

Result<DownloadDirectoryComplete> acceptEvent(std::string_view json) {
    // The variable is named, so a message about JSON is not taken for one about a file.
    const auto fromEvent = [](std::string_view message) {
        return fail(std::string(kEventVariable) + ": " + std::string(message));
    };
    const auto kind = jsonValueKind(json);
    if (!kind) return fromEvent(kind.error().message);
    // A null decodes to an event without fields, which would name no directory at all.
    if (*kind != "object")
        return fromEvent("the event is JSON " + std::string(*kind) + ", not an object");
    auto event = decodeEvent(json);
    if (!event) return fromEvent(event.error().message);
    if (event->IsOtherType()) return event;
    if (event->LocalDirectoryName.empty()) {
        return fromEvent("the event has no localDirectoryName");
    }
    event->WarnVersion();
    return event;
}

}  // namespace shelver::control
