// A directory's listing kept for long: its names in one block of text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/sys.h"

namespace shelver {

// The entries of a listing (DirEntry), in the same order. Each costs its name's bytes and eight
// more, where a vector of DirEntry takes 40 and an allocation of its own per name (at 100,000
// entries of 50-byte names, 10 MiB against 6). The names never move while the listing lives,
// moved or not: views of them stay valid.
class PackedListing {
  public:
    struct Entry {
        std::string_view name;
        bool isDirectory;
    };

    class Iterator {
      public:
        Iterator(const PackedListing& listing, size_t at) : listing_(&listing), at_(at) {}
        Entry operator*() const { return (*listing_)[at_]; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

      private:
        const PackedListing* listing_;
        size_t at_;
    };

    PackedListing() = default;
    explicit PackedListing(const std::vector<DirEntry>& entries);

    size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    Entry operator[](size_t at) const {
        const uint64_t begin = at == 0 ? 0 : ends_[at - 1] & kEnd;
        return {std::string_view(names_.get() + begin, (ends_[at] & kEnd) - begin),
                (ends_[at] & kDirectory) != 0};
    }
    Iterator begin() const { return {*this, 0}; }
    Iterator end() const { return {*this, size()}; }
    // The entry of that name, found by halves: a listing is in name order.
    std::optional<Entry> find(std::string_view name) const;

  private:
    static constexpr uint64_t kDirectory = uint64_t{1} << 63;
    static constexpr uint64_t kEnd = kDirectory - 1;

    std::unique_ptr<char[]> names_;
    // Where each name ends in `names_`, its entry a directory where the top bit is set.
    std::vector<uint64_t> ends_;
};

}  // namespace shelver
