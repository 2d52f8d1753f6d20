/*
 * Checks how log messages are made fit for one line. escapeControls turns control characters into
 * visible escapes; it is tried on short messages, then with a control at each position of a longer
 * text. logLine puts a timestamp before the escaped message and ends it with one newline, which is
 * checked on captured standard error.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <string>

namespace shelver {
namespace {

TEST(EscapeControls, ControlsBecomeEscapesAndAllElseStays) {
    struct Case {
        const char* what;
        std::string message, want;
    };
    const Case cases[] = {
        {"plain text", "moving \"a\" => \"b\"", "moving \"a\" => \"b\""},
        {"line breaks and tabs", "a\nb\r\nc\td", "a\\nb\\r\\nc\\td"},
        {"a terminal escape", "x\x1B]52;c;eA==\x07y\x1B[2J", "x\\x1b]52;c;eA==\\ay\\x1b[2J"},
        {"NUL, the other C0 controls and DEL", std::string("\0\x01\x1F\x7F", 4),
         "\\x00\\x01\\x1f\\x7f"},
        {"C1 controls as code points", "a\u0085b\u009B2J", "a\\u0085b\\u009b2J"},
        {"valid UTF-8 beside them", "Bj\u00F6rk \u00A0\u65E5\U0001F3B5",
         "Bj\u00F6rk \u00A0\u65E5\U0001F3B5"},
        {"ill-formed bytes stay", "caf\xE9 \xC2 \xC2\x41 \x9B", "caf\xE9 \xC2 \xC2\x41 \x9B"},
        {"backslashes stay", "C:\\x", "C:\\x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(escapeControls(c.message), c.want);
    }
}

// Long plain text is skipped in blocks: a control is found wherever it stands in a block,
// and bytes that only resemble one (C2 starting a letter, bytes just above 1F) stay.
TEST(EscapeControls, FindsAControlAtEveryPlaceInALongLine) {
    const std::string plain = "moving \"/downloads/Album/01 - Artist - Title.flac\" => ";
    struct Case {
        std::string control, want;
    };
    // U+00C9 is the bytes C3 89; the second lies within 80 to 9F, yet the letter must stay.
    const Case cases[] = {
        {"\n", "\\n"},
        {std::string(1, '\0'), "\\x00"},
        {"\x1F", "\\x1f"},
        {"\x7F", "\\x7f"},
        {"\u009F", "\\u009f"},
        {"\u00C9", "\u00C9"},
        {" !~\x80\xFF", " !~\x80\xFF"},
    };
    for (const Case& c : cases) {
        for (size_t at = 0; at <= plain.size(); ++at) {
            SCOPED_TRACE(c.want + " at " + std::to_string(at));
            const std::string message = plain.substr(0, at) + c.control + plain.substr(at);
            EXPECT_EQ(escapeControls(message), plain.substr(0, at) + c.want + plain.substr(at));
        }
    }
}

TEST(LogLine, WritesExactlyOneLine) {
    struct Case {
        std::string message, want;
    };
    // A final newline serves as the line's own; one before it is escaped.
    const Case cases[] = {
        {"ERROR: file already exists: lib/a\nb", "ERROR: file already exists: lib/a\\nb\n"},
        {"WARNING: ends with its own newline\n", "WARNING: ends with its own newline\n"},
        {"two at the end\n\n", "two at the end\\n\n"},
        {"", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ::testing::internal::CaptureStderr();
        logLine(c.message);
        const std::string written = ::testing::internal::GetCapturedStderr();
        // "YYYY/MM/DD HH:MM:SS " then the message.
        ASSERT_GE(written.size(), 20u);
        // Date, space, time and space take 10 + 1 + 8 + 1 = 20 bytes, skipped because the clock
        // decides them.
        EXPECT_EQ(written.substr(20), c.want);
    }
}

}  // namespace
}  // namespace shelver
