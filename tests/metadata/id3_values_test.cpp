/*
 * Checks the helpers that turn tag text into years, number pairs and genre names, mostly by tables
 * of input and expected result, each row traced by its input so that a failure names it. Genre
 * references get a second check: a slow resolver that rewrites one reference per pass must agree
 * with resolveGenreText on 20000 generated texts. Both sides can share a wrong entry in genreName,
 * which the comparison would not show; the literal names in the tables cover that.
 */
#include "metadata/id3_values.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

#include "base/decimal.h"
#include "metadata/id3_tables.h"
#include "metadata/id3_text.h"

namespace shelver::metadata {
namespace {

// Two forms give a year: a whole signed decimal, or exactly YYYY-MM-DD with a day that exists, so
// 2000-02-29 counts and 1900-02-29 does not. Anything else, an overflowing number included, gives
// 0, which a caller cannot tell from a real year 0.
TEST(YearFromText, DecimalsAndExactCalendarDates) {
    struct Case {
        std::string text;
        int64_t year;
    };
    const Case cases[] = {
        {"2004", 2004},
        {"+2004", 2004},
        {"-44", -44},
        {"0", 0},
        {"", 0},
        {" 2004", 0},
        {"2004 ", 0},
        {"2004-05-06", 2004},
        {"2004-02-29", 2004},
        {"2000-02-29", 2000},
        {"1900-02-29", 0},
        {"2003-02-29", 0},
        {"2004-02-30", 0},
        {"2004-04-31", 0},
        {"2004-12-31", 2004},
        {"2004-13-01", 0},
        {"2004-00-10", 0},
        {"2004-01-00", 0},
        {"2004-05", 0},
        {"2004-05-06T10:00", 0},
        {"04-05-06", 0},
        {"2004-5-06", 0},
        {"2004/05/06", 0},
        {"0000-01-01", 0},
        {"99999999999999999999", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(yearFromText(c.text), c.year);
    }
}

TEST(SplitCountPair, PartsAndFailedParses) {
    // Numbers too large for int64_t stop at this value, while yearFromText answers 0 for the same
    // digits.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    struct Case {
        std::string text;
        int64_t number, total;
    };
    // With one slash each side is trimmed and parsed on its own, so "x/12" still yields the total
    // 12. Without a slash nothing is trimmed, and " 3" gives 0; a second slash voids both numbers.
    const Case cases[] = {
        {"3/12", 3, 12},
        {" 3 / 12 ", 3, 12},
        {"3/", 3, 0},
        {"/12", 0, 12},
        {"03", 3, 0},
        {" 3", 0, 0},
        {"3/12/1", 0, 0},
        {"3 of 12", 0, 0},
        {"", 0, 0},
        {"/", 0, 0},
        {"-2/+5", -2, 5},
        {"\t7\n/\t9\n", 7, 9},
        {"x/12", 0, 12},
        {"99999999999999999999/1", kMax, 1},
        {"99999999999999999999", kMax, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CountPair p = splitCountPair(c.text);
        EXPECT_EQ(p.number, c.number);
        EXPECT_EQ(p.total, c.total);
    }
}

TEST(ResolveGenreText, References) {
    struct Case {
        std::string text, resolved;
    };
    // A doubled "(" stands for a literal one, so "((17)" ends as "(17)". An unknown number stops
    // the work from right to left: "(255)(17)" resolves its last reference, "(17)(255)" none.
    const Case cases[] = {
        {"(17)", "Rock"},
        {"(17)Rock", "Rock Rock"},
        {"(4)Eurodisco", "Disco Eurodisco"},
        {"Rock (17)", "Rock Rock"},
        {"(17)(18)", "Rock Techno"},
        {"((17)", "(17)"},
        {"(255)", "(255)"},
        {"(RX)", "(RX)"},
        {"17", "17"},
        {"", ""},
        {"(141)", "Christian Rock "},
        {"(67)", "Psychedelic"},
        {"(123)", "A capella"},
        {"(191)", "Psybient"},
        {"(192)", "(192)"},
        {"(0)", "Blues"},
        {"(017)", "Rock"},
        {"()", "()"},
        {"  Pop  (13)   Dance  ", "Pop Pop Dance  "},
        {"(13)   ", "Pop"},
        {"(1)(2)(3)", "Classic Rock Country Dance"},
        {"x((17)", "x(17)"},
        {"(17)((18)", "Rock (18)"},
        {"(255)(17)", "(255) Rock"},
        {"(17)(255)", "(17)(255)"},
        {"(99999999999999999999)", "(99999999999999999999)"},
        {"(((", "(("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(resolveGenreText(c.text), c.resolved);
    }
}

// The rule as written, one pass at a time over the whole text: the oracle for
// the linear implementation.
std::string resolveGenreNaively(std::string text) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // Returns the index of the closing parenthesis, or 0 for no reference; a real one is at least
    // open + 2, so 0 is free to mean that. open must lie inside t.
    auto referenceEnd = [&](const std::string& t, size_t open) -> size_t {
        if (t[open] != '(') return 0;
        size_t k = open + 1;
        while (k < t.size() && isDigit(t[k])) ++k;
        return k > open + 1 && k < t.size() && t[k] == ')' ? k : 0;
    };
    for (;;) {
        size_t open = std::string::npos, close = 0;
        // Finds the last reference not preceded by "(". Index 0 has no predecessor and is tried
        // when no other is found: "(17)(18)" becomes "(17) Techno", then "Rock Techno".
        for (size_t i = 1; i < text.size(); ++i) {
            if (text[i - 1] != '(' && referenceEnd(text, i))
                open = i, close = referenceEnd(text, i);
        }
        if (open == std::string::npos && !text.empty() && referenceEnd(text, 0)) {
            open = 0, close = referenceEnd(text, 0);
        }
        if (open == std::string::npos) break;
        const Decimal n = parseDecimal(text.substr(open + 1, close - open - 1));
        // Ends all passes instead of trying an earlier reference, which is why "(17)(255)" stays
        // whole.
        if (!n.ok || n.value > 191) break;
        // The front loses white space at both ends, the back just its leading spaces, so trailing
        // spaces of the text survive.
        const std::string front(trimWhiteSpace(text.substr(0, open)));
        std::string back = text.substr(close + 1);
        back.erase(0, back.find_first_not_of(' ') == std::string::npos
                          ? back.size()
                          : back.find_first_not_of(' '));
        std::string next = front.empty() ? "" : front + " ";
        next += genreName(n.value);
        if (!back.empty()) next += " " + back;
        if (next == text) break;
        text = next;
    }
    std::string out;
    // Halves doubled parentheses after the last pass; done earlier, "((17)" would turn into a
    // reference and come out as "Rock".
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '(' && i + 1 < text.size() && text[i + 1] == '(') ++i;
    }
    return out;
}

TEST(ResolveGenreText, AgreesWithThePassByPassRuleOnRandomTexts) {
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(6);
    const std::string alphabet = "(()) 1791x\t";
    for (int round = 0; round < 20000; ++round) {
        std::string text(rng() % 24, ' ');
        for (char& c : text) c = alphabet[rng() % alphabet.size()];
        SCOPED_TRACE("text: [" + text + "]");
        ASSERT_EQ(resolveGenreText(text), resolveGenreNaively(text));
    }
}

TEST(GenreLists, NamedEntriesAndTheTwoId3v1Spellings) {
    EXPECT_EQ(genreName(0), "Blues");
    EXPECT_EQ(genreName(17), "Rock");
    EXPECT_EQ(genreName(191), "Psybient");
    EXPECT_EQ(genreName(192), "");
    EXPECT_EQ(genreName(-1), "");
    EXPECT_EQ(id3v1GenreName(67), "Psychadelic");
    EXPECT_EQ(id3v1GenreName(123), "Acapella");
    EXPECT_EQ(id3v1GenreName(125), "Dance Hall");
    EXPECT_EQ(id3v1GenreName(126), "");
    // Apart from the two spellings checked above, the shorter ID3v1 list must equal the start of
    // the full one.
    for (int i = 0; i < kId3v1GenreCount; ++i) {
        if (i == 67 || i == 123) continue;
        EXPECT_EQ(id3v1GenreName(i), genreName(i)) << i;
    }
}

TEST(KnownFrames, EachVersionHasItsOwnList) {
    EXPECT_TRUE(isKnownFrame(2, "TT2"));
    EXPECT_FALSE(isKnownFrame(2, "TIT2"));
    EXPECT_TRUE(isKnownFrame(3, "TYER"));
    EXPECT_FALSE(isKnownFrame(3, "TDRC"));
    EXPECT_TRUE(isKnownFrame(4, "TDRC"));
    EXPECT_FALSE(isKnownFrame(4, "TYER"));
    for (const int v : {3, 4}) {
        for (const char* id : {"TCMP", "TSO2", "TSOC"}) EXPECT_TRUE(isKnownFrame(v, id)) << v << id;
    }
    EXPECT_FALSE(isKnownFrame(3, "XYZW"));
    EXPECT_FALSE(isKnownFrame(5, "TIT2"));
}

}  // namespace
}  // namespace shelver::metadata
