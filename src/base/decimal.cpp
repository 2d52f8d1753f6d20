/*
 * Parses in one pass over the digits, checking the range before each step so that the arithmetic
 * itself cannot overflow.
 */
#include "base/decimal.h"

#include <limits>

namespace shelver {

Decimal parseDecimal(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) return {};
    // Accumulate as a negative number so that INT64_MIN is reachable.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t acc = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return {};
        const int digit = c - '0';
        // After an overflow the loop still checks the remaining characters, so a long number
        // ending in a letter gives 0, not a limit.
        if (!overflow) {
            // Division truncates towards zero, which makes the test exact: at -922337203685477580
            // a digit 8 still fits and a 9 does not.
            if (acc < (kMin + digit) / 10) {
                overflow = true;
            } else {
                acc = acc * 10 - digit;
            }
        }
    }
    if (overflow) {
        return {negative ? kMin : std::numeric_limits<int64_t>::max(), false};
    }
    if (!negative) {
        if (acc == kMin) return {std::numeric_limits<int64_t>::max(), false};
        return {-acc, true};
    }
    return {acc, true};
}

}  // namespace shelver
