// Strict decimal integer parsing shared by the settings check and the tag readers.
#pragma once

#include <cstdint>
#include <string_view>

namespace shelver {

// ok is true for an optional '+' or '-' followed by one or more ASCII digits and
// nothing else. On failure value is 0 for text of any other form, or the nearest
// int64 limit for a decimal integer outside the range.
struct Decimal {
    int64_t value = 0;
    bool ok = false;
};

Decimal parseDecimal(std::string_view text);

}  // namespace shelver
