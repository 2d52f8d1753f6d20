/*
 * Checks that quoteText wraps a text in double quotes and escapes quotes, backslashes, controls
 * and bytes that are not UTF-8.
 */
#include "base/quote.h"

#include <gtest/gtest.h>

namespace shelver {
namespace {

TEST(QuoteText, EscapesWhatDoesNotPrint) {
    struct Case {
        std::string_view text, want;
    };
    // The explicit length of 3 keeps the leading NUL in the text; without it the view would be
    // empty.
    const Case cases[] = {
        {"", R"("")"},
        {"K-EY=1", R"("K-EY=1")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"line\nnext\ttab\r", R"("line\nnext\ttab\r")"},
        {std::string_view("\0\x01\x7f", 3), R"("\x00\x01\x7f")"},
        {"caf\xE9", R"("caf\xe9")"},                     // a Latin-1 byte is not UTF-8
        {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""},  // printable stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.want));
        EXPECT_EQ(quoteText(c.text), c.want);
    }
}

}  // namespace
}  // namespace shelver
