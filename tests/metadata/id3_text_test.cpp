/*
 * Pins down how raw ID3 text bytes become UTF-8, how a terminated string is cut from what follows
 * it, and which white space is trimmed. The encoding number decides both the decoding and the
 * width of the terminator: one zero byte for 0 and 3, an aligned pair for 1 and 2. The split
 * leaves a byte-order mark in its text, so the decoder can still choose the byte order from it.
 */
#include "metadata/id3_text.h"

#include <gtest/gtest.h>

#include <string>

namespace shelver::metadata {
namespace {

using namespace std::string_literals;

// The surrogate pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, stored as F0 9F 98
// 80. A half without its partner becomes U+FFFD, and the unit after it is still decoded.
TEST(DecodeFrameText, Encodings) {
    struct Case {
        const char* what;
        uint8_t encoding;
        std::string bytes, text;
    };
    // Bytes holding a NUL need the s suffix, since a std::string built from a plain literal stops
    // at the first one. Literals are split after \xFE and the like because a following A would be
    // read as one more hex digit.
    const Case cases[] = {
        {"Latin-1 becomes UTF-8", 0, "Caf\xE9", "Caf\xC3\xA9"},
        {"unknown encoding as Latin-1", 7, "\xE9", "\xC3\xA9"},
        {"Latin-1 on both sides of ASCII's end", 0, "\x7F\x80", "\x7F\xC2\x80"},
        {"UTF-16 on both sides of ASCII's end", 2, "\0\x7F\0\x80"s, "\x7F\xC2\x80"},
        {"UTF-16 LE mark", 1,
         "\xFF\xFE"
         "A\0\xE9\0"s,
         "A\xC3\xA9"},
        {"UTF-16 BE mark", 1, "\xFE\xFF\0A\0\xE9"s, "A\xC3\xA9"},
        {"UTF-16 without mark is LE", 1, "A\0B\0"s, "AB"},
        {"UTF-16BE", 2, "\0A\x4E\x00"s, "A\xE4\xB8\x80"},
        {"UTF-16BE keeps FE FF as U+FEFF", 2, "\xFE\xFF\0A"s,
         "\xEF\xBB\xBF"
         "A"},
        {"later mark stays U+FEFF", 1,
         "\xFF\xFE\xFF\xFE"
         "A\0"s,
         "\xEF\xBB\xBF"
         "A"},
        {"surrogate pair", 2, "\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80"},
        {"lone high surrogate", 2, "\xD8\x3D\0A"s,
         "\xEF\xBF\xBD"
         "A"},
        {"lone low surrogate", 2, "\xDE\x00"s, "\xEF\xBF\xBD"},
        {"high surrogate at the end", 2, "\0A\xD8\x00"s, "A\xEF\xBF\xBD"},
        {"UTF-8 as stored, even when ill-formed", 3, "\xC3\xA9\xFF", "\xC3\xA9\xFF"},
        {"NULs removed: RockPop", 3, "Rock\0Pop\0"s, "RockPop"},
        {"UTF-16 NULs removed", 1,
         "\xFF\xFE"
         "A\0\0\0B\0\0\0"s,
         "AB"},
        {"Latin-1 NULs removed", 0, "\0A\0"s, "A"},
        {"empty", 1, "", ""},
        {"single UTF-16 byte", 1, "A", ""},
        {"single UTF-16BE byte", 2, "A", ""},
        {"mark alone", 1, "\xFF\xFE", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto text = decodeFrameText(c.encoding, c.bytes);
        // A failure here ends the whole test, not just this case, so the value is never read from
        // an error result.
        ASSERT_TRUE(text) << text.error().message;
        EXPECT_EQ(*text, c.text);
    }
}

// The lone byte accepted as empty text above is the exception: three bytes fail, even when two of
// them are the mark.
TEST(DecodeFrameText, OddUtf16Fails) {
    for (const auto& [encoding, bytes] : {std::pair<uint8_t, std::string>{1, "ABC"},
                                          {1,
                                           "\xFF\xFE"
                                           "A"},
                                          {1, "\xFE\xFF\0A\0"s},
                                          {2, "\0A\0"s}}) {
        const auto text = decodeFrameText(encoding, bytes);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().message, "UTF-16 text with an odd number of bytes");
    }
}

TEST(SplitTerminated, FindsTheTerminatorOfTheEncoding) {
    struct Case {
        const char* what;
        uint8_t encoding;
        // The terminator belongs to neither part: in 00 61 00 00 00 74 the text is bytes 0 to 1
        // and the rest starts at 4.
        std::string bytes, text, rest;
    };
    const Case cases[] = {
        {"Latin-1", 0, "desc\0text"s, "desc", "text"},
        {"UTF-8", 3, "d\0t\0"s, "d", "t\0"s},
        {"UTF-16 code unit", 1,
         "\xFF\xFE"
         "a\0\0\0t\0"s,
         "\xFF\xFE"
         "a\0"s,
         "t\0"s},
        // "X一" in UTF-16LE is 58 00 00 4E: the zero bytes at offset 1 and 2
        // straddle two characters and are no terminator.
        {"zero bytes across characters", 1,
         "\xFF\xFE"
         "X\0\0\x4E\0\0"
         "t\0"s,
         "\xFF\xFE"
         "X\0\0\x4E"s,
         "t\0"s},
        {"UTF-16BE", 2, "\0a\0\0\0t"s, "\0a"s, "\0t"s},
        {"empty description", 1, "\0\0\xFF\xFE"s, "", "\xFF\xFE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto parts = splitTerminated(c.encoding, c.bytes);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->text, c.text);
        EXPECT_EQ(parts->rest, c.rest);
    }
    EXPECT_FALSE(splitTerminated(0, "no end"));
    EXPECT_FALSE(splitTerminated(1, "a\0\0"s));  // the zero pair sits at an odd offset
    // One zero byte is only half of a UTF-16 terminator.
    EXPECT_FALSE(splitTerminated(2, "\0"s));
}

// Inner spaces stay, and text of nothing but white space becomes empty.
TEST(TrimWhiteSpace, BothEndsOnly) {
    EXPECT_EQ(trimWhiteSpace(" \t a b \r\n"), "a b");
    EXPECT_EQ(trimWhiteSpace("   "), "");
    EXPECT_EQ(trimWhiteSpace("\xE9 "), "\xE9");   // a Latin-1 byte is no character
    EXPECT_EQ(trimWhiteSpace("a\xC2\xA0"), "a");  // U+00A0 NO-BREAK SPACE
}

}  // namespace
}  // namespace shelver::metadata
