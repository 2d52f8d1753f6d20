/*
 * Runs parseDecimal over a table of texts and compares both the value and the ok flag it returns.
 */
#include "base/decimal.h"

#include <gtest/gtest.h>

#include <limits>

namespace shelver {
namespace {

TEST(ParseDecimal, AcceptsOnlySignAndDigitsAndSaturatesOutOfRange) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case {
        std::string_view text;
        int64_t value;
        bool ok;
    };
    // The table covers three outcomes. Valid texts give their value and ok. Texts out of range
    // give the nearest limit without ok, so 9223372036854775808 yields kMax. Malformed texts give
    // 0 without ok, and that outranks saturation: the digits before the final x already overflow,
    // yet the value is 0.
    const Case cases[] = {
        {"0", 0, true},
        {"255", 255, true},
        {"+255", 255, true},
        {"-1", -1, true},
        {"0007", 7, true},
        {"9223372036854775807", kMax, true},
        {"-9223372036854775808", kMin, true},
        {"9223372036854775808", kMax, false},
        {"-9223372036854775809", kMin, false},
        {"+99999999999999999999999", kMax, false},
        {"", 0, false},
        {"+", 0, false},
        {"-", 0, false},
        {" 1", 0, false},
        {"1 ", 0, false},
        {"1_000", 0, false},
        {"0x10", 0, false},
        {"3/12", 0, false},
        {"1.0", 0, false},
        {"99999999999999999999x", 0, false},  // not a decimal integer at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const Decimal d = parseDecimal(c.text);
        EXPECT_EQ(d.value, c.value);
        EXPECT_EQ(d.ok, c.ok);
    }
}

}  // namespace
}  // namespace shelver
