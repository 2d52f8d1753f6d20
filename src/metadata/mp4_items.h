// The MP4 metadata item codes, their data classes and the store of items one read has met.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "metadata/track_tags.h"

namespace shelver::metadata::mp4 {

// The atom types read as metadata items. Listed in kItemCodes in this order.
enum class ItemCode {
    kTitle,
    kArtist,
    kArtistLower,
    kAlbum,
    kAlbumArtist,
    kComposer,
    kGenre,
    kYear,
    kTrack,
    kDisc,
    kEncoder,
    kCopyright,
    kCover,
    kGrouping,
    kKeyword,
    kLyrics,
    kComment,
    kTempo,
    kCompilation,
};
inline constexpr size_t kItemCodeCount = 19;

// The code's four bytes ("\xA9nam"), or nothing for any other atom type.
std::optional<ItemCode> findItemCode(std::string_view type);

// The class field of an item's data atom: the five classes an item may carry.
enum class DataClass : uint32_t {
    kImplicit = 0,
    kText = 1,
    kJpeg = 13,
    kPng = 14,
    kInteger = 21,
};
// Nothing for a class outside the five.
std::optional<DataClass> findDataClass(uint32_t value);

// Header (8), version (1), class (3), locale (4): the fields before a data atom's value.
inline constexpr size_t kDataAtomFields = 16;

// Whether an item's value is read as text that a track value comes from; every other
// value is judged by its first kValueHead bytes (the number pair, the PNG signature).
bool feedsText(ItemCode code, DataClass dataClass);
inline constexpr size_t kValueHead = 8;

// One entry per item code; a later item with the same code replaces the earlier one.
class ItemStore {
  public:
    // Takes one item's data by its class; fails for a value the item cannot hold. Where
    // feedsText says the text is not needed, the value's first kValueHead bytes stand for it.
    Status add(ItemCode code, DataClass dataClass, std::string_view value);

    TrackTags trackTags() const;

  private:
    enum class Kind { kText, kInteger, kPicture, kNumberAndTotal };
    struct Item {
        Kind kind = Kind::kText;
        std::string text;  // kText only; pictures are not kept, nothing reads them
        int64_t number = 0;
        int64_t total = 0;  // kNumberAndTotal only
    };

    const std::string* text(ItemCode code) const;
    std::array<std::optional<Item>, kItemCodeCount> items_;
};

}  // namespace shelver::metadata::mp4
