#include "sorting/path_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace shelver::sorting {
namespace {

std::vector<uint32_t> entriesAt(const PathIndex& index, std::string_view key) {
    std::vector<uint32_t> found;
    index.forEach(key, [&](uint32_t entry) { found.push_back(entry); });
    std::sort(found.begin(), found.end());
    return found;
}

// Enough keys that the table grows several times, repeated keys, texts long enough for a
// block of their own, and kept copies whose originals are gone.
TEST(PathIndex, FindsEveryEntryOfAKeyThroughGrowthAndKeepsItsCopies) {
    PathIndex index;
    std::vector<std::string> expected;
    for (int i = 0; i < 1000; ++i) {
        std::string text = "/lib/a" + std::to_string(i % 300);
        if (i % 97 == 0) text += std::string(20000, 'x');
        const std::string_view kept = index.keep(text);
        text.assign(text.size(), '?');  // the index must not point into this
        EXPECT_EQ(index.add(kept), static_cast<uint32_t>(i));
        expected.push_back(std::string(kept));
    }
    ASSERT_EQ(index.size(), expected.size());
    for (uint32_t e = 0; e < expected.size(); ++e) EXPECT_EQ(index.keyAt(e), expected[e]);
    struct Case {
        std::string key;
        std::vector<uint32_t> entries;
    };
    const Case cases[] = {
        {"/lib/a1", {1, 301, 601, 901}},
        {"/lib/a299", {299, 599, 899}},
        {"/lib/a0", {300, 600, 900}},
        {"/lib/a0" + std::string(20000, 'x'), {0}},  // i = 0 is a multiple of 97
        {"/lib/a", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.substr(0, 12));
        EXPECT_EQ(entriesAt(index, c.key), c.entries);
    }
    index.clear();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(entriesAt(index, "/lib/a1"), std::vector<uint32_t>{});
    EXPECT_EQ(index.add("/lib/b"), 0u);
    EXPECT_EQ(entriesAt(index, "/lib/b"), std::vector<uint32_t>{0});
}

}  // namespace
}  // namespace shelver::sorting
