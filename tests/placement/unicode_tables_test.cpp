// The generated normalization tables against a slow, obvious reference read straight
// from UnicodeData.txt, CompositionExclusions.txt and Scripts.txt.
#include "placement/unicode_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "placement/normalize.h"

namespace shelver::placement {
namespace {

// The Hangul syllables, 19 * 21 * 28 = 11172 of them in a row. UnicodeData.txt lists only the ends
// of this range, so their decomposition is computed.
constexpr char32_t kSBase = 0xAC00, kSCount = 11172;

// Holds only what the data files list, so a missing key has a meaning: class 0, script Unknown, or
// a code point that decomposes to itself.
struct Reference {
    std::map<char32_t, int> ccc;
    std::set<char32_t> mn;
    std::set<char32_t> marks;                // general category M*
    std::map<char32_t, std::string> script;  // from Scripts.txt
    std::map<char32_t, std::pair<bool, std::vector<char32_t>>> decomposition;  // canonical?
    std::map<std::pair<char32_t, char32_t>, char32_t> composites;

    int cccOf(char32_t cp) const {
        const auto it = ccc.find(cp);
        return it == ccc.end() ? 0 : it->second;
    }

    // The data files give one step of a mapping at a time, so each part is expanded again. U+1E69
    // gives U+1E63 U+0307, and U+1E63 in turn gives U+0073 U+0323. Marks come out in the order
    // found; decompose sorts them.
    void expand(char32_t cp, bool compat, std::vector<char32_t>& out) const {
        if (cp >= kSBase && cp < kSBase + kSCount) {
            // 588 is 21 * 28, the syllables that share a leading consonant. For U+D55C the offset
            // is 10588: 10588 / 588 is 18, giving U+1112; the remainder 4 gives vowel 0, U+1161,
            // and final 4, U+11AB. A remainder of 0 by 28 means that there is no final consonant.
            const char32_t s = cp - kSBase;
            out.push_back(0x1100 + s / 588);
            out.push_back(0x1161 + (s % 588) / 28);
            if (s % 28) out.push_back(0x11A7 + s % 28);
            return;
        }
        const auto it = decomposition.find(cp);
        // Without compat a tagged mapping counts as none, also for parts reached through the
        // recursion.
        if (it == decomposition.end() || (!it->second.first && !compat)) {
            out.push_back(cp);
            return;
        }
        for (const char32_t c : it->second.second) expand(c, compat, out);
    }

    // The full decomposition with its marks in canonical order.
    std::vector<char32_t> decompose(char32_t cp, bool compat) const {
        std::vector<char32_t> out;
        expand(cp, compat, out);
        // Each pass sorts one run of marks up to the next starter, then steps over that starter;
        // at the end of the vector there is none to step over. The sort must be stable, because
        // marks of equal class have to keep their order.
        for (auto start = out.begin(); start != out.end();) {
            auto end = std::find_if(start, out.end(), [&](char32_t c) { return cccOf(c) == 0; });
            std::stable_sort(start, end,
                             [&](char32_t a, char32_t b) { return cccOf(a) < cccOf(b); });
            start = end == out.end() ? end : end + 1;
        }
        return out;
    }
};

// Empty fields between semicolons are kept, so the indexes match the columns of the file. An empty
// field after the last semicolon is dropped, which is harmless as no caller reads that far.
std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string f;
    while (std::getline(in, f, ';')) fields.push_back(f);
    return fields;
}

// Parsed once, on the first call, and shared by the tests. A file that cannot be opened simply
// yields no lines; without UnicodeData.txt the count of nonspacing marks below then fails.
const Reference& reference() {
    static const Reference ref = [] {
        Reference r;
        std::ifstream data(std::string(SHELVER_UNICODE_DATA_DIR) + "/UnicodeData.txt");
        std::string line;
        while (std::getline(data, line)) {
            const auto f = splitFields(line);
            const auto cp = static_cast<char32_t>(std::stoul(f[0], nullptr, 16));
            if (f[2] == "Mn") r.mn.insert(cp);
            if (f[2][0] == 'M') r.marks.insert(cp);
            if (std::stoi(f[3]) != 0) r.ccc[cp] = std::stoi(f[3]);
            // Comes after the category and class are stored, since many marks have no
            // decomposition and would otherwise be lost.
            if (f[5].empty()) continue;
            std::istringstream parts(f[5]);
            std::string p;
            bool canonical = true;
            std::vector<char32_t> cps;
            while (parts >> p) {
                // A leading tag in angle brackets marks a compatibility mapping; it is not a code
                // point itself.
                if (p[0] == '<') {
                    canonical = false;
                } else {
                    cps.push_back(static_cast<char32_t>(std::stoul(p, nullptr, 16)));
                }
            }
            r.decomposition[cp] = {canonical, cps};
        }
        std::ifstream scripts(std::string(SHELVER_UNICODE_DATA_DIR) + "/Scripts.txt");
        while (std::getline(scripts, line)) {
            // Cuts the trailing comment. Blank lines and lines with only a comment then have fewer
            // than two fields and are passed over.
            line = line.substr(0, line.find('#'));
            const auto f = splitFields(line);
            if (f.size() < 2) continue;
            const size_t dots = f[0].find("..");
            // stoul stops at the first character that is no hex digit, so "0041..005A" gives 0x41
            // here, and the end is read from after the dots. A line without dots is a range of
            // one.
            const auto lo = static_cast<char32_t>(std::stoul(f[0], nullptr, 16));
            const auto hi =
                dots == std::string::npos
                    ? lo
                    : static_cast<char32_t>(std::stoul(f[0].substr(dots + 2), nullptr, 16));
            std::istringstream name(f[1]);
            std::string word;
            name >> word;
            for (char32_t c = lo; c <= hi; ++c) r.script[c] = word;
        }
        std::set<char32_t> excluded;
        std::ifstream exclusions(std::string(SHELVER_UNICODE_DATA_DIR) +
                                 "/CompositionExclusions.txt");
        while (std::getline(exclusions, line)) {
            if (line.empty() || line[0] == '#') continue;
            excluded.insert(static_cast<char32_t>(std::stoul(line, nullptr, 16)));
        }
        // Runs only after UnicodeData.txt and the exclusions are read to the end, because the
        // class of the first part may be listed anywhere in the file.
        for (const auto& [cp, d] : r.decomposition) {
            const auto& [canonical, cps] = d;
            // Singletons, non-starter decompositions and listed exclusions never compose.
            if (!canonical || cps.size() != 2 || excluded.count(cp) || r.cccOf(cp) != 0 ||
                r.cccOf(cps[0]) != 0) {
                continue;
            }
            r.composites[{cps[0], cps[1]}] = cp;
        }
        return r;
    }();
    return ref;
}

std::string utf8(const std::vector<char32_t>& cps) {
    std::string out;
    for (const char32_t c : cps) appendUtf8(out, c);
    return out;
}

std::string hexCp(char32_t cp) {
    std::ostringstream out;
    out << "U+" << std::hex << std::uppercase << static_cast<uint32_t>(cp);
    return out.str();
}

TEST(UnicodeTables, MnSetHoldsExactly1985CodePoints) {
    int count = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) count += isNonspacingMark(cp);
    EXPECT_EQ(count, 1985);
    EXPECT_EQ(reference().mn.size(), 1985u);
    EXPECT_FALSE(isNonspacingMark(0x0897));  // unassigned in 15.0.0, a mark later
    EXPECT_TRUE(isNonspacingMark(0x1171E));
    EXPECT_TRUE(isNonspacingMark(kCombiningGraphemeJoiner));
}

TEST(UnicodeTables, EveryCodePointMatchesTheReference) {
    const Reference& ref = reference();
    int failures = 0;
    const auto check = [&](bool ok, char32_t cp, const char* what) {
        // Prints the first 20 failures but counts them all, so a broken table does not flood the
        // log and the final check still fails.
        if (!ok && ++failures <= 20) ADD_FAILURE() << hexCp(cp) << ": " << what;
    };
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogates have no valid UTF-8 form, so they cannot be put through toNfd.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        check(combiningClass(cp) == ref.cccOf(cp), cp, "combining class");
        check(isNonspacingMark(cp) == (ref.mn.count(cp) != 0), cp, "Mn");
        const std::vector<char32_t> nfd = ref.decompose(cp, false);
        check(toNfd(utf8({cp})) == utf8(nfd), cp, "canonical decomposition");

        // The stream-safe counts, from the compatibility decomposition.
        const std::vector<char32_t> nfkd = ref.decompose(cp, true);
        const auto isStarter = [&](char32_t c) { return ref.cccOf(c) == 0; };
        // The distance from the front to the first starter is the leading count, and from the back
        // to the last starter the trailing count. U+00E9 becomes U+0065 U+0301: 0 leading, 1
        // trailing. U+0344 becomes U+0308 U+0301, with no starter, so both searches run to the end
        // and both counts are 2.
        const auto first = std::find_if(nfkd.begin(), nfkd.end(), isStarter);
        const auto last = std::find_if(nfkd.rbegin(), nfkd.rend(), isStarter);
        const tables::NormRecord& r = tables::record(cp);
        // Stands after the class, mark and decomposition checks, so the syllables still get those;
        // only their record fields are left out.
        if (cp >= kSBase && cp < kSBase + kSCount) continue;  // counted by arithmetic
        const auto script = ref.script.find(cp);
        const std::string scriptName = script == ref.script.end() ? "Unknown" : script->second;
        check(((r.flags & tables::kFlagAccentBase) != 0) ==
                  (scriptName == "Latin" || scriptName == "Greek"),
              cp, "accent base");
        check(((r.flags & tables::kFlagInheritsBase) != 0) ==
                  (ref.marks.count(cp) != 0 || scriptName == "Inherited"),
              cp, "inherits the base");
        check(r.leadingNonStarters() == first - nfkd.begin(), cp, "leading non-starters");
        check(r.trailingNonStarters() == last - nfkd.rbegin(), cp, "trailing non-starters");
        check(((r.flags & tables::kFlagOnlyNonStarters) != 0) == (first == nfkd.end()), cp,
              "only non-starters");
    }
    EXPECT_EQ(failures, 0);
}

TEST(UnicodeTables, PrimaryCompositesMatchTheReference) {
    const Reference& ref = reference();
    ASSERT_EQ(ref.composites.size(), static_cast<size_t>(tables::kPrimaryCompositeCount));
    std::set<char32_t> firsts, seconds;
    for (const auto& [pair, composite] : ref.composites) {
        firsts.insert(pair.first);
        seconds.insert(pair.second);
    }
    // Every code point that the tables let compose must be a reference first.
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // The loop over pairs below tries only first parts known to the reference, so a table
        // entry that composes from any other code point would go unseen without this check.
        if (tables::record(cp).compositionCount != 0) {
            EXPECT_TRUE(firsts.count(cp)) << hexCp(cp);
        }
    }
    int failures = 0;
    // Goes through each first part with each second part, not just the listed pairs, so that a
    // pair which must not compose is tested too. U+0041 with U+0300 has to give U+00C0.
    for (const char32_t a : firsts) {
        for (const char32_t b : seconds) {
            const auto it = ref.composites.find({a, b});
            // 0 stands for "does not compose", which is unambiguous because U+0000 is not a
            // composite.
            const char32_t want = it == ref.composites.end() ? 0 : it->second;
            if (tables::compose(tables::record(a), b) != want && ++failures <= 20) {
                ADD_FAILURE() << hexCp(a) << " + " << hexCp(b);
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace shelver::placement
