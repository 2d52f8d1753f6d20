// Fuzzes the event decoder: any bytes must give a record or an error, never a crash,
// and a decoded record holds only well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"
#include "control/event.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto event = shelver::control::decodeEvent(text);
    if (!event) {
        if (event.error().message.empty()) std::abort();
        return 0;
    }
    for (const std::string* field :
         {&event->LocalDirectoryName, &event->RemoteDirectoryName, &event->Username}) {
        if (shelver::toValidUtf8(*field) != *field) std::abort();
    }
    return 0;
}
