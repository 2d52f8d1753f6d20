/*
 * Runs tables of names through cleanTemplateVariable, cleanPath and cleanName and compares the
 * exact bytes that come out. All three take accents off Latin letters and replace forbidden
 * characters with "_", but they differ in what they forbid: a tag value loses its separators and
 * dots, a path keeps them, and cleanName also changes components that Windows-compatible file
 * systems refuse. Other tests pin the limits of the Unicode steps and check that cleaning a result
 * again leaves it as it is.
 */
#include "placement/clean.h"

#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"
#include "fixtures/aliases.h"
#include "placement/normalize.h"

namespace shelver::placement {
namespace {

// One input with the result expected from each map: tagValue from cleanTemplateVariable, path from
// cleanPath.
struct Example {
    std::string input, tagValue, path;
};

TEST(Clean, ExamplesUnderBothMaps) {
    // Both maps turn : ? ' < > " * and | into "_". Only the tag value map also replaces '/', '\'
    // and '.', so "Rock/Pop" in a tag becomes "Rock_Pop" and adds no directory level, while the
    // same text as a path keeps its two components. Letters such as ø, Ł and ß have no canonical
    // decomposition, so there is no mark to take off and they stay.
    const Example examples[] = {
        {"Café Olé", "Cafe Ole", "Cafe Ole"},
        {"Crème Brûlée", "Creme Brulee", "Creme Brulee"},
        {"Über Öl", "Uber Ol", "Uber Ol"},
        {"Søndag", "Søndag", "Søndag"},
        {"Łódź", "Łodz", "Łodz"},
        {"Straße", "Straße", "Straße"},
        {"Мой край", "Мой край", "Мой край"},
        {"ガンダム", "ガンダム", "ガンダム"},
        {"Björk", "Bjork", "Bjork"},
        {"Rock/Pop", "Rock_Pop", "Rock/Pop"},
        {"Vol. 2", "Vol_ 2", "Vol. 2"},
        {"Who's There?", "Who_s There_", "Who_s There_"},
        {"1 < 2 > 0", "1 _ 2 _ 0", "1 _ 2 _ 0"},
        {"C:\\temp", "C__temp", "C_\\temp"},
        {"...", "___", "..."},
        {"/music/Über Öl/Live: Yes?/01 Intro.flac", "_music_Uber Ol_Live_ Yes__01 Intro_flac",
         "/music/Uber Ol/Live_ Yes_/01 Intro.flac"},
        {"", "", ""},
        {"a\"b*c|d", "a_b_c_d", "a_b_c_d"},
        {"./../.hidden/x.tar.gz", "______hidden_x_tar_gz", "./../.hidden/x.tar.gz"},
        // Non-ASCII look-alikes are not mapped.
        {"a\uFF1Ab\uFF0Fc", "a\uFF1Ab\uFF0Fc", "a\uFF1Ab\uFF0Fc"},
        // Marks of an accented name among ASCII map characters.
        {"É:/é", "E__e", "E_/e"},
        // Control characters leave paths only; a tag value keeps them for the templates.
        {"a\tb\nc\x1B[0m\x01\x7F", "a\tb\nc\x1B[0m\x01\x7F", "a_b_c_[0m__"},
        {std::string("nul\0x", 5), std::string("nul\0x", 5), "nul_x"},
        {"\rlong enough for the word\x07path", "\rlong enough for the word\x07path",
         "_long enough for the word_path"},
        {"Bj\u00F6rk\u0085\x1B]52;c;eA==\x07", "Bjork\u0085\x1B]52;c;eA==\x07",
         "Bjork__]52;c;eA==_"},
    };
    for (const Example& e : examples) {
        SCOPED_TRACE(e.input);
        EXPECT_EQ(cleanTemplateVariable(e.input), e.tagValue);
        EXPECT_EQ(cleanPath(e.input), e.path);
    }
}

// A row of the tables that have a single expected result; what labels the row in a failure trace.
struct Case {
    const char* what;
    std::string input, want;
};

// Steps 1 to 3 alone; the path map leaves all of these untouched.
TEST(Clean, MarksAndCharacters) {
    // Stands for one bad byte, not for one bad sequence: the cut "\xE2\x82" gives two of them, and
    // a stray 80 followed by F4 90 80 80 gives five.
    const std::string fffd = "\uFFFD";
    const Case cases[] = {
        {"base letters keep, marks go", "é ö ñ Å İ ǿ", "e o n A I ø"},
        {"no canonical decomposition", "ø Ø ł Ł đ Đ ı æ Æ œ ß þ ð ĳ",
         "ø Ø ł Ł đ Đ ı æ Æ œ ß þ ð ĳ"},
        {"compatibility characters stay", "\uFB01 \uFF21 \u00B2 \u2460",
         "\uFB01 \uFF21 \u00B2 \u2460"},
        {"singletons", "\u2126 \u212A \u212B \uF900", "\u03A9 K A \u8C48"},
        {"Latin accents go", "Việt Ångström Z\u0327\u0304", "Viet Angstrom Z"},
        {"Greek accents go", "ά ϊ ΐ ῷ Ἀθῆναι", "α ι ι ω Αθηναι"},
        {"Cyrillic marks stay", "й ё Й Ї", "й ё Й Ї"},
        {"Cyrillic marks stay, composed", "\u0438\u0306 \u0435\u0308", "й ё"},
        {"kana voicing stays", "が ジ パ ガンダム", "が ジ パ ガンダム"},
        {"kana voicing stays, composed", "\u304B\u3099 \u30CF\u309A", "が パ"},
        {"Devanagari virama, anusvara, nukta stay", "\u0915\u094D\u0937 \u0902 \u0958",
         "\u0915\u094D\u0937 \u0902 \u0915\u093C"},
        {"Thai marks stay", "\u0E19\u0E49\u0E33", "\u0E19\u0E49\u0E33"},
        {"Hebrew and Arabic points stay, in canonical order", "\u05E9\u05C1\u05B8 \u0628\u064E",
         "\u05E9\u05B8\u05C1 \u0628\u064E"},
        {"Hangul unchanged", "한국어 \u1100\u1161\u11A8", "한국어 각"},
        {"a mark after Hangul stays", "\uD55C\u0301", "\uD55C\u0301"},
        {"Latin and Cyrillic side by side", "e\u0301\u0438\u0306e\u0301", "eйe"},
        {"a joiner keeps the base", "\u0438\u200D\u0306 e\u200D\u0301",
         "\u0438\u200D\u0306 e\u200D"},
        {"a mark after a digit or a symbol stays", "1\u0301 \u2764\u0301", "1\u0301 \u2764\u0301"},
        {"a mark right after '/' has no base", "a/\u0301b", "a/b"},
        {"two-part vowel sign recomposed", "\u0D4A", "\u0D4A"},
        {"variation selectors go after Latin only", "\u2764\uFE0F x\uFE00", "\u2764\uFE0F x"},
        {"ZWJ and keycap kept", "a\u200Db 1\u20E3", "a\u200Db 1\u20E3"},
        {"C0, DEL and C1 controls become _", "\x01 \x7F \u0085 \u009F \u00A0 \u0080",
         "_ _ _ _ \u00A0 _"},
        {"controls beside marks", "e\u0301\x1B[2J\u009B", "e_[2J_"},
        {"U+0897 passes (unassigned in 15.0.0)", "a\u0897", "a\u0897"},
        {"U+1171E dropped", "x\U0001171Ey", "xy"},
        {"a lone mark", "\u0301", ""},
        {"stacked marks only", "\u0301\u0308\u0327\u0323", ""},
        {"a mark at the start", "\u0301abc", "abc"},
        {"Latin-1 bytes", "caf\xE9", "caf" + fffd},
        {"cut multi-byte sequence", "x\xE2\x82", "x" + fffd + fffd},
        {"encoded surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"overlong pair", "\xC0\x80", fffd + fffd},
        {"stray continuation and too high", "\x80\xF4\x90\x80\x80", repeat(fffd, 5)},
        {"a bad byte between a letter and its mark", "e\xFF\u0301", "e" + fffd + "\u0301"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cleanPath(c.input), c.want);
    }
}

// Different source names can therefore end up as the same destination. "a\xFF" and "a\xFE" both
// become "a" and U+FFFD, and nothing in the result tells which byte was there.
TEST(Clean, NamesThatDifferOnlyInMarksOrBadBytesCleanAlike) {
    EXPECT_EQ(cleanPath("Café"), cleanPath("Cafe"));
    EXPECT_EQ(cleanPath("Cafe\u0301"), cleanPath("Caf\u00E9"));
    EXPECT_EQ(cleanPath("a\xFF"), cleanPath("a\xFE"));
}

// A bad byte becomes three bytes, so a name cut inside a character grows.
TEST(Clean, BadBytesGrowTheText) {
    // 252 letters and two bad bytes are 254 bytes; cleaned, they are 252 + 2 * 3 = 258, more than
    // the 255 bytes that common file systems allow for a name. A length limit has to be applied to
    // the cleaned text.
    const std::string cut = std::string(252, 'a') + "\xE2\x82";
    EXPECT_EQ(cleanPath(cut).size(), 258u);
}

TEST(Clean, StreamSafeJoinerSurvivesAmongSpacingNonStarters) {
    // U+1D165 is a spacing mark (Mc) of combining class 216: it outlives the Mn
    // removal, so the composition step meets 31 non-starters in a row and puts a
    // U+034F before the 31st.
    const std::string stem = "\U0001D165";
    const std::string input = std::string("x") + repeat(stem, 31);
    EXPECT_EQ(cleanPath(input), std::string("x") + repeat(stem, 30) + "\u034F" + stem);
    // Thirty non-starters in a row are still allowed, so nothing is inserted; the limit is crossed
    // only by the 31st.
    EXPECT_EQ(cleanPath(std::string("x") + repeat(stem, 30)), std::string("x") + repeat(stem, 30));
}

// Here the joiner comes in before the marks are removed and goes with them. In the test above it
// comes in afterwards, during composition, and stays.
TEST(Clean, JoinersOfTheDecompositionGoWithTheMarks) {
    // 40 acute accents: the decomposition inserts a U+034F, which is itself Mn.
    EXPECT_EQ(cleanPath(std::string("e") + repeat("\u0301", 40) + "f"), "ef");
}

}  // namespace
}  // namespace shelver::placement

namespace shelver::placement {
namespace {

// The run plans with cleaned destinations and hands them to the move, which
// cleans again: a second cleaning must change nothing.
TEST(Clean, ACleanedPathCleansToItself) {
    const std::string inputs[] = {
        "Café Olé/Crème: Brûlée?",
        "\u0D4A \u0915\u094D\u0937 \u0958",
        "\u2126 \u212B \uF900",
        "が ジ パ \u304B\u3099 \u0438\u0306 ά",
        "\u05E9\u05C1\u05B8 \u0E19\u0E49\u0E33 1\u0301/\u0301",
        "\u0438\u200D\u0306 e\u200D\u0301 caf\xE9\u0301",
        "\u2764\uFE0F x\uFE00",
        "caf\xE9 \xC0\x80 x\xE2\x82",
        "\x01\x7F\u0085\t",
        "e\u0301\u0308\u0327",
        "\u1100\u1161\u11A8",
        "a\u200Db 1\u20E3",
        "\u0301..",
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        const std::string once = cleanPath(input);
        EXPECT_EQ(cleanPath(once), once);
    }
}

}  // namespace
}  // namespace shelver::placement

namespace shelver::placement {
namespace {

// Names Windows-compatible file systems refuse, in one component and in several; each
// result is a fixed point of both cleanings.
TEST(Clean, NamesEveryLibraryKeeps) {
    const Case cases[] = {
        {"trailing dot", "Vol.", "Vol_"},
        {"trailing space", "Live ", "Live_"},
        {"only the last of several", "Live. .", "Live. _"},
        {"dots only", "...", ".._"},
        {"a space alone", " ", "_"},
        {"dot and dot-dot stay", "./..", "./.."},
        {"empty components stay", "a//b/", "a//b/"},
        {"a component that cleans to nothing", "\u0301", ""},
        {"a component that cleans to dot-dot", "\u0301..", ".."},
        {"device names inside a sentence", "CON PRN AUX NUL COM1 COM9 LPT1 LPT9",
         "CON PRN AUX NUL COM1 COM9 LPT1 LPT9"},
        {"CON", "CON", "CON_"},
        {"prn", "prn", "prn_"},
        {"Aux", "Aux", "Aux_"},
        {"nUl", "nUl", "nUl_"},
        {"COM1", "COM1", "COM1_"},
        {"com9", "com9", "com9_"},
        {"LPT1", "LPT1", "LPT1_"},
        {"lpt5", "lpt5", "lpt5_"},
        {"with an extension", "con.txt", "con_.txt"},
        {"with two extensions", "NUL.tar.gz", "NUL_.tar.gz"},
        {"before a trailing dot", "AUX.", "AUX_"},
        {"a reserved name made by the cleaning", "N\u0301UL.flac", "NUL_.flac"},
        {"in every component", "CON/LPT1/nul.jpg", "CON_/LPT1_/nul_.jpg"},
        {"COM0 and COM10 are names", "COM0 COM10", "COM0 COM10"},
        {"a device name inside a longer name", "CONSOLE/ACON/NULL.txt/LPT",
         "CONSOLE/ACON/NULL.txt/LPT"},
        {"after the first dot", "x.CON", "x.CON"},
        {"a hidden name", ".NUL", ".NUL"},
        {"the device with a mark after Latin", "CO\u0301N", "CON_"},
        {"superscripts are not digits", "COM\u00B9", "COM\u00B9"},
        {"the character map still applies", "Who's There?.", "Who_s There__"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string once = cleanName(c.input);
        EXPECT_EQ(once, c.want);
        // A repeated run must not add a second "_": "CON_" is no longer a device name and does not
        // end in a dot or a space.
        EXPECT_EQ(cleanName(once), once);
        // cleanPath has no rule of its own that alters these results, so it can follow cleanName
        // without changing the name.
        EXPECT_EQ(cleanPath(once), once);
    }
}

}  // namespace
}  // namespace shelver::placement
