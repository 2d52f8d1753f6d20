// NFD and NFC against Unicode's own NormalizationTest.txt (unpacked by the build).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "placement/normalize.h"

namespace shelver::placement {
namespace {

// Turns code points in hex, parted by blanks, into UTF-8: "0044 0307" becomes the bytes 44 CC 87.
// An empty field gives an empty string.
std::string fromHexList(const std::string& field) {
    std::istringstream in(field);
    std::string out;
    std::string hex;
    while (in >> hex) appendUtf8(out, static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
    return out;
}

// One data line of the test file. The array holds its five columns in order: source, NFC, NFD,
// NFKC and NFKD. Lines are counted from 1, comments and headers included, so a failure message
// points at the real line.
struct TestLine {
    int lineNumber;
    bool partOne;
    std::string c[5];
};

// A file that cannot be opened yields an empty list, not an error. A part header is remembered and
// applied to the data lines that follow it.
std::vector<TestLine> readTestFile() {
    std::ifstream in(SHELVER_NORMALIZATION_TEST);
    std::vector<TestLine> lines;
    std::string line;
    int number = 0;
    std::string part;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '@') {
            part = line.substr(0, line.find_first_of(" \t"));
            continue;
        }
        TestLine t{number, part == "@Part1", {}};
        std::istringstream fields(line);
        for (auto& column : t.c) {
            std::string field;
            std::getline(fields, field, ';');
            column = fromHexList(field);
        }
        lines.push_back(std::move(t));
    }
    return lines;
}

TEST(NormalizationConformance, EveryLineHoldsForNfdAndNfc) {
    const std::vector<TestLine> lines = readTestFile();
    // Without this, a missing or cut-off file would let the loop pass with little or nothing
    // tested.
    ASSERT_GT(lines.size(), 19000u) << "cannot read " << SHELVER_NORMALIZATION_TEST;
    int failures = 0;
    for (const TestLine& t : lines) {
        const auto& [c1, c2, c3, c4, c5] = t.c;
        // The last two columns are the compatibility forms. NFC and NFD never apply compatibility
        // mappings, so c4 and c5 must map to each other and not back to c2 or c3.
        const bool ok = toNfc(c1) == c2 && toNfc(c2) == c2 && toNfc(c3) == c2 && toNfc(c4) == c4 &&
                        toNfc(c5) == c4 && toNfd(c1) == c3 && toNfd(c2) == c3 && toNfd(c3) == c3 &&
                        toNfd(c4) == c5 && toNfd(c5) == c5;
        // The count goes up for each failing line, but only the first ten are reported.
        if (!ok && ++failures <= 10) ADD_FAILURE() << "NormalizationTest.txt line " << t.lineNumber;
    }
    EXPECT_EQ(failures, 0);
}

// The single-pass cleaning steps agree with the three steps run one after another.
TEST(NormalizationConformance, SinglePassStripMatchesTheSteps) {
    int failures = 0;
    for (const TestLine& t : readTestFile()) {
        for (const std::string& c : t.c) {
            const std::string steps = toNfc(dropNonspacingMarks(toNfd(c)));
            if (stripNonspacingMarks(c) != steps && ++failures <= 10) {
                ADD_FAILURE() << "NormalizationTest.txt line " << t.lineNumber;
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// Every code point that part 1 does not list normalizes to itself under both forms.
TEST(NormalizationConformance, UnlistedCodePointsAreStable) {
    // Holds the UTF-8 of the first column, the same form that appendUtf8 builds below, so the
    // lookup compares bytes.
    std::set<std::string> listed;
    for (const TestLine& t : readTestFile()) {
        if (t.partOne) listed.insert(t.c[0]);
    }
    ASSERT_GT(listed.size(), 10000u);
    int failures = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogates have no well-formed UTF-8 form.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string x;
        appendUtf8(x, cp);
        if (listed.count(x)) continue;
        if ((toNfd(x) != x || toNfc(x) != x) && ++failures <= 10) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(cp) << " is not stable";
        }
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace shelver::placement
