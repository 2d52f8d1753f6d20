// The cut of long ERROR messages and the --json size limit.
#include "driver/output_limits.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace shelver::driver {
namespace {

std::string times(std::string_view text, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += text;
    return out;
}

TEST(CutErrorMessage, KeepsWholeCharactersAndEndsInAnEllipsis) {
    const size_t room = kErrorMessageLimit - kEllipsis.size();  // 4093
    struct Row {
        std::string name, message, want;
    };
    const Row rows[] = {
        {"empty", "", ""},
        {"short", "file already exists: /x", "file already exists: /x"},
        {"exactly the limit", times("a", kErrorMessageLimit), times("a", kErrorMessageLimit)},
        {"one byte over", times("a", kErrorMessageLimit + 1), times("a", room) + "\u2026"},
        // 2-byte characters: 4093 is odd, so the last whole one ends at 4092.
        {"two-byte characters", times("\xc3\xa9", 3000), times("\xc3\xa9", 2046) + "\u2026"},
        // A 4-byte character straddling the cut is dropped whole.
        {"four-byte character at the cut", times("a", room - 2) + "\xf0\x9f\x8e\xb5" + "tail",
         times("a", room - 2) + "\u2026"},
        // Bytes that begin no character are kept one by one, up to the cut.
        {"ill-formed bytes", times("\xff", 5000), times("\xff", room) + "\u2026"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string cut = cutErrorMessage(row.message);
        EXPECT_EQ(cut, row.want);
        EXPECT_LE(cut.size(), kErrorMessageLimit);
    }
}

TEST(CutErrorMessage, NeverSplitsACharacterWhateverTheMix) {
    // Each length of ASCII prefix moves the cut through every position of each character.
    for (size_t prefix = 0; prefix < 4; ++prefix) {
        const std::string message =
            times("a", prefix) + times("\xe2\x82\xac\xc3\xa9\xf0\x9f\x8e\xb5", 600);
        SCOPED_TRACE(prefix);
        const std::string cut = cutErrorMessage(message);
        ASSERT_LE(cut.size(), kErrorMessageLimit);
        EXPECT_GE(cut.size(), kErrorMessageLimit - 3);
        EXPECT_EQ(toValidUtf8(cut), cut);
        EXPECT_EQ(message.substr(0, cut.size() - kEllipsis.size()),
                  cut.substr(0, cut.size() - kEllipsis.size()));
    }
}

TEST(FitsJsonOutput, CountsTheNewline) {
    EXPECT_TRUE(fitsJsonOutput(0));
    EXPECT_TRUE(fitsJsonOutput(60 * 1024 - 1));
    EXPECT_FALSE(fitsJsonOutput(60 * 1024));
    EXPECT_FALSE(fitsJsonOutput(1 << 20));
}

}  // namespace
}  // namespace shelver::driver
