/*
 * Turns MP4 metadata items into track tags. findItemCode and findDataClass map an atom's type and
 * class field to enum values, ItemStore::add checks an item's bytes and files the result in the
 * slot of its code, and trackTags reads the slots it needs. Enum values double as slot indexes, so
 * ItemCode, kItemCodes and kItemCodeCount have to change together. feedsText lets a caller hand
 * add just the head of a value whose text reaches no tag.
 */
#include "metadata/mp4_items.h"

#include <algorithm>
#include <cstring>

#include "base/decimal.h"
#include "metadata/byte_order.h"

namespace shelver::metadata::mp4 {

namespace {

struct ItemCodeName {
    ItemCode code;
    std::string_view type;
};

// "\xA9" is the single byte that the format writes for the copyright sign.
constexpr std::array<ItemCodeName, kItemCodeCount> kItemCodes{{
    {ItemCode::kTitle, "\xA9nam"},
    {ItemCode::kArtist,
     "\xA9"
     "ART"},
    {ItemCode::kArtistLower,
     "\xA9"
     "art"},
    {ItemCode::kAlbum,
     "\xA9"
     "alb"},
    {ItemCode::kAlbumArtist, "aART"},
    {ItemCode::kComposer, "\xA9wrt"},
    {ItemCode::kGenre, "\xA9gen"},
    {ItemCode::kYear,
     "\xA9"
     "day"},
    {ItemCode::kTrack, "trkn"},
    {ItemCode::kDisc, "disk"},
    {ItemCode::kEncoder, "\xA9too"},
    {ItemCode::kCopyright, "cprt"},
    {ItemCode::kCover, "covr"},
    {ItemCode::kGrouping, "\xA9grp"},
    {ItemCode::kKeyword, "keyw"},
    {ItemCode::kLyrics, "\xA9lyr"},
    {ItemCode::kComment,
     "\xA9"
     "cmt"},
    {ItemCode::kTempo, "tmpo"},
    {ItemCode::kCompilation, "cpil"},
}};

// A row left out, swapped or with a type that is not four bytes stops the build. The size check
// matters for the split literals above: in "\xA9art" the a would be read as another hex digit of
// the escape, so such types are written as two adjacent strings.
constexpr bool tableInEnumOrder() {
    for (size_t i = 0; i < kItemCodes.size(); ++i) {
        if (static_cast<size_t>(kItemCodes[i].code) != i || kItemCodes[i].type.size() != 4) {
            return false;
        }
    }
    return true;
}
static_assert(tableInEnumOrder());

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1A\n";

// A 16-bit padding field, then the 16-bit big-endian number and total.
constexpr size_t kNumberAndTotalBytes = 6;

// The year is the first four bytes of the date text ("2004-05-06T07:00:00Z").
constexpr size_t kYearDigits = 4;

size_t indexOf(ItemCode code) {
    return static_cast<size_t>(code);
}

// The items whose text a track value comes from.
constexpr std::array<ItemCode, 8> kTextCodes{
    ItemCode::kTitle,       ItemCode::kArtist,   ItemCode::kArtistLower, ItemCode::kAlbum,
    ItemCode::kAlbumArtist, ItemCode::kComposer, ItemCode::kGenre,       ItemCode::kYear};

constexpr std::array<DataClass, 5> kDataClasses{
    DataClass::kImplicit, DataClass::kText, DataClass::kJpeg, DataClass::kPng, DataClass::kInteger};

}  // namespace

std::optional<ItemCode> findItemCode(std::string_view type) {
    const auto* it = std::find_if(kItemCodes.begin(), kItemCodes.end(),
                                  [&](const ItemCodeName& c) { return c.type == type; });
    if (it == kItemCodes.end()) return std::nullopt;
    return it->code;
}

// Goes through the list rather than casting, so a value such as 2 gives nullopt and not an enum
// value that no case of the switch in add handles.
std::optional<DataClass> findDataClass(uint32_t value) {
    for (DataClass c : kDataClasses) {
        if (static_cast<uint32_t>(c) == value) return c;
    }
    return std::nullopt;
}

bool feedsText(ItemCode code, DataClass dataClass) {
    return dataClass == DataClass::kText &&
           std::find(kTextCodes.begin(), kTextCodes.end(), code) != kTextCodes.end();
}

// The new item enters its slot at the very end, so a failure leaves an earlier item with the same
// code untouched.
Status ItemStore::add(ItemCode code, DataClass dataClass, std::string_view value) {
    Item item;
    // The number items take their two bytes whatever class they carry.
    if (code == ItemCode::kTrack || code == ItemCode::kDisc) {
        if (value.size() < kNumberAndTotalBytes) return fail("number item shorter than 6 bytes");
        item.kind = Kind::kNumberAndTotal;
        const auto* bytes = reinterpret_cast<const uint8_t*>(value.data());
        // Bytes 00 00 00 03 00 0C give number 3 and total 12.
        item.number = loadBigEndian16(bytes + 2);
        item.total = loadBigEndian16(bytes + 4);
        items_[indexOf(code)] = std::move(item);
        return {};
    }
    switch (dataClass) {
        case DataClass::kImplicit:
            // With no class to go by, a value passes just as a cover that shows the PNG signature,
            // whose eight bytes fit in kValueHead.
            if (code != ItemCode::kCover || !value.starts_with(kPngSignature)) {
                return fail("item of implicit class");
            }
            item.kind = Kind::kPicture;
            break;
        case DataClass::kText:
            item.kind = Kind::kText;
            item.text = std::string(value);
            break;
        case DataClass::kJpeg:
        case DataClass::kPng:
            item.kind = Kind::kPicture;
            break;
        case DataClass::kInteger:
            if (value.empty()) return fail("empty integer item");
            item.kind = Kind::kInteger;
            // Takes the first byte alone, unsigned: 0x80 is stored as 128, where a signed char
            // would give -128.
            item.number = static_cast<uint8_t>(value[0]);
            break;
    }
    items_[indexOf(code)] = std::move(item);
    return {};
}

// The pointer leads into the store and is good until an item of the same code is added. An integer
// or picture filed under a text code counts as no text.
const std::string* ItemStore::text(ItemCode code) const {
    const auto& item = items_[indexOf(code)];
    if (!item || item->kind != Kind::kText) return nullptr;
    return &item->text;
}

TrackTags ItemStore::trackTags() const {
    TrackTags tags;
    const auto textOf = [&](ItemCode code) {
        const std::string* t = text(code);
        return t != nullptr ? *t : std::string();
    };
    tags.Title = textOf(ItemCode::kTitle);
    // Both codes mean the artist; the capitalised one, which taggers write, wins when it has text.
    tags.Artist = textOf(ItemCode::kArtist);
    if (tags.Artist.empty()) tags.Artist = textOf(ItemCode::kArtistLower);
    tags.Album = textOf(ItemCode::kAlbum);
    tags.AlbumArtist = textOf(ItemCode::kAlbumArtist);
    tags.Composer = textOf(ItemCode::kComposer);
    tags.Genre = textOf(ItemCode::kGenre);
    // A date shorter than four bytes leaves Year at its default.
    if (const std::string* date = text(ItemCode::kYear); date && date->size() >= kYearDigits) {
        tags.Year = parseDecimal(std::string_view(*date).substr(0, kYearDigits)).value;
    }
    // No kind check is needed: add files these two codes as kNumberAndTotal whatever the class.
    if (const auto& track = items_[indexOf(ItemCode::kTrack)]) {
        tags.Track = track->number;
        tags.TrackCount = track->total;
    }
    if (const auto& disc = items_[indexOf(ItemCode::kDisc)]) {
        tags.Disc = disc->number;
        tags.DiscCount = disc->total;
    }
    return tags;
}

}  // namespace shelver::metadata::mp4
