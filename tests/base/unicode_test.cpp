// The generated character properties against the Unicode 15.0.0 data files read
// directly, over every code point.
#include "base/unicode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace shelver::unicode {
namespace {

// The tests need UnicodeData.txt, PropList.txt and CaseFolding.txt in this directory.
const std::string kDataDir = "/usr/share/unicode/";

// Cuts the line at "#", splits it at ";" and trims spaces. A pure comment line gives an empty
// vector. Empty fields inside the line are kept, so positions stay fixed, but nothing is added
// after a final ";".
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line.substr(0, line.find('#')));
    std::string f;
    while (std::getline(in, f, ';')) {
        const auto b = f.find_first_not_of(' ');
        const auto e = f.find_last_not_of(' ');
        out.push_back(b == std::string::npos ? "" : f.substr(b, e - b + 1));
    }
    return out;
}

char32_t hex(const std::string& s) {
    return static_cast<char32_t>(std::stoul(s, nullptr, 16));
}

// Code points missing from a map have a meaning: without a category they are unassigned, and
// without a lower or fold entry they map to themselves.
struct Reference {
    std::map<char32_t, std::string> category;
    std::map<char32_t, char32_t> lower, fold;
    std::set<char32_t> whiteSpace;
};

Reference readReference() {
    Reference r;
    std::ifstream data(kDataDir + "UnicodeData.txt");
    std::string line;
    char32_t rangeStart = 0;
    while (std::getline(data, line)) {
        const auto f = fields(line);
        const char32_t cp = hex(f[0]);
        // Large blocks are given as two lines, First and Last. The start is remembered here, and
        // the Last line then gives its category to each code point from start to end.
        if (f[1].ends_with(", First>")) {
            rangeStart = cp;
            continue;
        }
        if (f[1].ends_with(", Last>")) {
            for (char32_t c = rangeStart; c <= cp; ++c) r.category[c] = f[2];
            continue;
        }
        r.category[cp] = f[2];
        // Field 13 is the simple lowercase mapping. It is present even when the line ends in ";",
        // because just the titlecase field after it is lost in splitting.
        if (!f[13].empty()) r.lower[cp] = hex(f[13]);
    }
    std::ifstream props(kDataDir + "PropList.txt");
    while (std::getline(props, line)) {
        const auto f = fields(line);
        // Comment and blank lines give fewer than two fields and are passed over here.
        if (f.size() < 2 || f[1] != "White_Space") continue;
        // An entry is a single code point or a range: "0009..000D" adds five code points, 9 to D.
        const auto dots = f[0].find("..");
        const char32_t first = hex(f[0].substr(0, dots));
        const char32_t last = dots == std::string::npos ? first : hex(f[0].substr(dots + 2));
        for (char32_t c = first; c <= last; ++c) r.whiteSpace.insert(c);
    }
    std::ifstream folding(kDataDir + "CaseFolding.txt");
    while (std::getline(folding, line)) {
        const auto f = fields(line);
        // C and S are the mappings to a single code point. F can give several and T is for Turkic
        // languages, so both are left out.
        if (f.size() >= 3 && (f[1] == "C" || f[1] == "S")) r.fold[hex(f[0])] = hex(f[2]);
    }
    return r;
}

TEST(UnicodeProperties, EveryCodePointMatchesTheData) {
    const Reference ref = readReference();
    // A data file that cannot be opened gives no lines and no error, so these two sizes are
    // checked before the comparison.
    ASSERT_GT(ref.category.size(), 280000u);
    ASSERT_EQ(ref.whiteSpace.size(), 25u);
    int failures = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        const auto cat = ref.category.find(cp);
        // Printable means a letter, mark, number, punctuation or symbol, judged by the first
        // letter of the category, plus U+0020 as the one separator.
        const bool printable =
            cp == 0x20 || (cat != ref.category.end() &&
                           std::string("LMNPS").find(cat->second[0]) != std::string::npos);
        const auto lower = ref.lower.find(cp);
        const auto fold = ref.fold.find(cp);
        const bool ok = isPrint(cp) == printable &&
                        isWhiteSpace(cp) == (ref.whiteSpace.count(cp) != 0) &&
                        simpleLowercase(cp) == (lower == ref.lower.end() ? cp : lower->second) &&
                        simpleCaseFold(cp) == (fold == ref.fold.end() ? cp : fold->second);
        // Failures are all counted, but just the first 20 are printed, as a broken table could
        // fail for over a million code points.
        if (!ok && ++failures <= 20) ADD_FAILURE() << "U+" << std::hex << uint32_t{cp};
    }
    EXPECT_EQ(failures, 0);
}

// These fixed values do not depend on the data files, so they also catch a mistake in how the
// reference is read.
TEST(UnicodeProperties, Samples) {
    EXPECT_TRUE(isPrint(' '));
    EXPECT_FALSE(isPrint(0xA0));    // Zs other than U+0020
    EXPECT_FALSE(isPrint(0x200D));  // Cf
    EXPECT_FALSE(isPrint(0x0897));  // unassigned in 15.0.0
    EXPECT_TRUE(isPrint(0x0301));
    EXPECT_TRUE(isWhiteSpace(0x85));
    EXPECT_TRUE(isWhiteSpace(0x3000));
    EXPECT_FALSE(isWhiteSpace(0x200B));
    EXPECT_EQ(simpleLowercase(0x0130), U'i');  // İ
    EXPECT_EQ(simpleLowercase(0x212A), U'k');  // KELVIN SIGN
    EXPECT_EQ(simpleLowercase(0x00DF), 0x00DFu);
    EXPECT_EQ(simpleCaseFold(0x1E9E), 0x00DFu);  // ẞ folds simply to ß
    EXPECT_EQ(simpleCaseFold(0x03C2), 0x03C3u);  // final sigma
    EXPECT_EQ(simpleCaseFold(0x0130), 0x0130u);  // only a full (F) or Turkic (T) folding
}

}  // namespace
}  // namespace shelver::unicode
