// Fuzzes the event decoder: any bytes give a record or an error, never a crash; a failed
// decode changes no field, a decoded record holds only well-formed UTF-8, and white
// space around a valid text changes nothing while text after it is refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "control/event.h"
#include "control/json.h"

namespace {

struct Record {
    int64_t version = 42;
    std::string local = "old", remote = "old", user = "old";
    bool operator==(const Record&) const = default;
};

bool decode(std::string_view text, Record& record) {
    const shelver::control::JsonField fields[] = {{"version", &record.version},
                                                  {"localDirectoryName", &record.local},
                                                  {"remoteDirectoryName", &record.remote},
                                                  {"username", &record.user}};
    const auto status = shelver::control::decodeJsonRecord(text, fields);
    if (!status && status.error().message.empty()) std::abort();
    return status.has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto event = shelver::control::decodeEvent(text);

    Record record;
    const bool decoded = decode(text, record);
    if (decoded != event.has_value()) std::abort();
    if (!decoded) {
        if (record != Record{}) std::abort();
        return 0;
    }
    for (const std::string* field : {&record.local, &record.remote, &record.user}) {
        if (shelver::toValidUtf8(*field) != *field) std::abort();
    }

    Record padded;
    if (!decode(" \t\r\n" + std::string(text) + "\n", padded) || padded != record) std::abort();
    Record trailing;
    if (decode(std::string(text) + "x", trailing)) std::abort();
    return 0;
}
