#include "sorting/naming.h"

#include <gtest/gtest.h>

namespace shelver::sorting {
namespace {

TEST(ExtensionOf, TakesTheLastDotOfTheOwnName) {
    struct Case {
        std::string_view path, want;
    };
    const Case cases[] = {
        {"dl/song.flac", ".flac"},
        {"dl/archive.tar.gz", ".gz"},
        {"dl/ends.", "."},
        {"dl/none", ""},
        {"dl.d/none", ""},
        {"dl/song.FLAC", ".FLAC"},
        {".hidden", ".hidden"},
        {"plain", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        EXPECT_EQ(extensionOf(c.path), c.want);
    }
}

}  // namespace
}  // namespace shelver::sorting

namespace shelver::sorting {
namespace {

TEST(CutWholeCharacters, BacksUpToTheStartOfASplitCharacter) {
    struct Case {
        const char* label;
        std::string_view text;
        size_t room;
        std::string_view want;
    };
    const Case cases[] = {
        {"fits", "abc", 3, "abc"},
        {"ASCII", "abcdef", 4, "abcd"},
        {"two bytes, cut after the first", "ab\xC3\xB8", 3, "ab"},
        {"two bytes, cut before", "ab\xC3\xB8", 2, "ab"},
        {"two bytes, cut after", "ab\xC3\xB8z", 4, "ab\xC3\xB8"},
        {"three bytes, one in", "a\xE6\x97\xA5", 2, "a"},
        {"three bytes, two in", "a\xE6\x97\xA5", 3, "a"},
        {"four bytes, three in", "a\xF0\x9F\x8E\xB5", 4, "a"},
        {"four bytes, whole", "a\xF0\x9F\x8E\xB5z", 5, "a\xF0\x9F\x8E\xB5"},
        {"a lone lead byte is cut as a byte", "ab\xC3z", 3, "ab\xC3"},
        {"a lead byte whose sequence is ill-formed", "ab\xC3\xC3\xB8", 3, "ab\xC3"},
        {"stray continuation bytes are cut as bytes", "a\xB8\xB8\xB8\xB8", 3, "a\xB8\xB8"},
        {"a truncated sequence before the cut", "a\xE6\x97z\xC3\xB8", 4, "a\xE6\x97z"},
        {"nothing left", "\xE6\x97\xA5", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(cutWholeCharacters(c.text, c.room), c.want);
    }
}

}  // namespace
}  // namespace shelver::sorting
