/*
 * Packs a sorted directory listing into one block of text with one end offset per name, and finds
 * names in it by binary search.
 */
#include "base/packed_listing.h"

#include <algorithm>

namespace shelver {

PackedListing::PackedListing(const std::vector<DirEntry>& entries) {
    size_t total = 0;
    for (const DirEntry& entry : entries) total += entry.name.size();
    names_ = std::make_unique_for_overwrite<char[]>(total);
    ends_.reserve(entries.size());
    size_t at = 0;
    for (const DirEntry& entry : entries) {
        std::copy(entry.name.begin(), entry.name.end(), names_.get() + at);
        at += entry.name.size();
        // A file "a" followed by a directory "bc" gives the ends 1 and 3, the 3 with its top bit
        // set.
        ends_.push_back(static_cast<uint64_t>(at) | (entry.isDirectory ? kDirectory : 0));
    }
}

std::optional<PackedListing::Entry> PackedListing::find(std::string_view name) const {
    size_t low = 0;
    size_t high = size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if ((*this)[middle].name < name) {
            low = middle + 1;
        } else {
            // The middle entry may be the match itself, so it stays the upper bound.
            high = middle;
        }
    }
    if (low == size() || (*this)[low].name != name) return std::nullopt;
    return (*this)[low];
}

}  // namespace shelver
