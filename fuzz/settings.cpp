// Fuzz target for the settings-file parser: any bytes must give a table or an error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "control/settings_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto table = shelver::control::parseSettings(text, "fuzz");
    if (table) {
        for (const auto& setting : *table) {
            // Names only ever hold name bytes, so never a separator or a line end.
            if (setting.name.find_first_of("=:\n#") != std::string::npos) __builtin_trap();
        }
    }
    return 0;
}
