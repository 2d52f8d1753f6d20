// JSON string literals of arbitrary bytes, in the preview's style and the record's.
#include "base/json_string.h"

#include <gtest/gtest.h>

#include <string>

namespace shelver {
namespace {

TEST(JsonString, BothStylesAgreeOnTextAndDifferOnControlsAndBadBytes) {
    struct Row {
        std::string bytes, replaced, recoverable;
    };
    const Row rows[] = {
        {"", R"("")", R"("")"},
        {"Björk/Jóga.flac", "\"Björk/Jóga.flac\"", "\"Björk/Jóga.flac\""},
        {"a\"b\\c/d", R"("a\"b\\c/d")", R"("a\"b\\c/d")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")", R"("\u0008\u000c\u000a\u000d\u0009")"},
        {std::string("\0\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f\u007f")",
         R"("\u0000\u0001\u001f\u007f")"},
        // A lone continuation byte, a Latin-1 byte, a cut sequence, an overlong form.
        {"\x80", R"("\ufffd")", R"("\udc80")"},
        {"caf\xe9!", R"("caf\ufffd!")", R"("caf\udce9!")"},
        {"\xe2\x82", R"("\ufffd\ufffd")", R"("\udce2\udc82")"},
        {"\xc0\xaf", R"("\ufffd\ufffd")", R"("\udcc0\udcaf")"},
        {"\xf0\x9f\x8e\xb5", "\"\xf0\x9f\x8e\xb5\"", "\"\xf0\x9f\x8e\xb5\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.replaced);
        std::string out = "x";
        appendJsonString(out, row.bytes, JsonBytes::kReplaced);
        EXPECT_EQ(out, "x" + row.replaced);
        out.clear();
        appendJsonString(out, row.bytes, JsonBytes::kRecoverable);
        EXPECT_EQ(out, row.recoverable);
    }
}

}  // namespace
}  // namespace shelver
