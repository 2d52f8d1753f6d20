// The packed listing gives back each entry as listed, finds each by name, and its names stay
// where they are when the listing itself moves.
#include "base/packed_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shelver {
namespace {

TEST(PackedListing, GivesBackAndFindsEachEntry) {
    const std::vector<std::vector<DirEntry>> listings = {
        {},
        {{"a", false}},
        // In byte order, as listed.
        {{"01 - Artist Name - A Title of Some Length.flac", false},
         {"CD1", true},
         {"b", false},
         {"zz\n\xff", false},
         {std::string(255, 'z'), true}},
    };
    for (const std::vector<DirEntry>& entries : listings) {
        SCOPED_TRACE(entries.size());
        std::vector<PackedListing> kept;
        const std::vector<std::string_view> views = [&] {
            kept.emplace_back(entries);
            std::vector<std::string_view> out;
            for (const PackedListing::Entry entry : kept.back()) out.push_back(entry.name);
            return out;
        }();
        // Moved as a vector of them grows: the views stay valid.
        for (int i = 0; i < 20; ++i) kept.emplace_back();
        const PackedListing& packed = kept.front();
        ASSERT_EQ(packed.size(), entries.size());
        EXPECT_EQ(packed.empty(), entries.empty());
        for (size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(entries[i].name);
            EXPECT_EQ(packed[i].name, entries[i].name);
            EXPECT_EQ(views[i], entries[i].name);
            EXPECT_EQ(packed[i].isDirectory, entries[i].isDirectory);
            const auto found = packed.find(entries[i].name);
            ASSERT_TRUE(found);
            EXPECT_EQ(found->name, entries[i].name);
            EXPECT_EQ(found->isDirectory, entries[i].isDirectory);
        }
        for (const std::string_view absent : {"", "0", "CD", "CD10", "c", "zzz"}) {
            SCOPED_TRACE(absent);
            EXPECT_FALSE(packed.find(absent));
        }
    }
}

}  // namespace
}  // namespace shelver
