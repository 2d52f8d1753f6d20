#include "metadata/mp4.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "metadata/byte_order.h"
#include "metadata/mp4_freeform.h"
#include "metadata/mp4_items.h"

namespace shelver::metadata {

namespace {

using mp4::ItemStore;

constexpr size_t kHeaderSize = 8;
constexpr size_t kSizeFieldSize = 4;
// meta is a full box: its children follow a version byte and three flag bytes.
constexpr size_t kMetaVersionAndFlags = 4;

struct AtomHeader {
    uint64_t contentSize = 0;
    std::array<char, 4> typeBytes{};
    std::string_view type() const { return {typeBytes.data(), typeBytes.size()}; }
};

enum class HeaderRead { kAtom, kEndOfFile };

// Reads the next header. The file may end cleanly where a header would begin or right
// after its size field; any other short header is damage.
Result<HeaderRead> readHeader(ByteStream& stream, AtomHeader& header) {
    std::array<uint8_t, kHeaderSize> bytes{};
    // The walk goes on to the end of the file, and media data usually runs to it: past
    // what the buffer holds, the file's size tells where it ends without a read there.
    if (stream.buffered() == 0) TRY(stream.size());
    const size_t got = TRY(stream.readAtMost(bytes.data(), bytes.size()));
    if (got == 0 || got == kSizeFieldSize) return HeaderRead::kEndOfFile;
    if (got != kHeaderSize) return fail("atom header cut short");
    const uint32_t size = loadBigEndian32(bytes.data());
    // Sizes 0 (to the end of the file) and 1 (a 64-bit size follows) get no special
    // meaning: any size below the header's own wraps around to nearly 4 GiB, which
    // passes over the rest of any smaller file.
    header.contentSize = size >= kHeaderSize ? uint64_t{size} - kHeaderSize
                                             : (uint64_t{1} << 32) + size - kHeaderSize;
    for (size_t i = 0; i < 4; ++i) header.typeBytes[i] = static_cast<char>(bytes[4 + i]);
    return HeaderRead::kAtom;
}

bool isContainer(std::string_view type) {
    return type == "moov" || type == "udta" || type == "ilst";
}

// An item atom's content: its first data atom's fields and value. Only a value that gives a
// track text is held; of any other (a cover above all) the first bytes are enough.
Status readItem(ByteStream& stream, mp4::ItemCode code, uint64_t contentSize, ItemStore& items) {
    // Content cut short by the end of the file fails before anything in it is judged.
    TRY(requireAvailable(stream, contentSize));
    const uint64_t end = stream.position() + contentSize;
    if (contentSize < mp4::kDataAtomFields) return fail("item shorter than its data atom");
    std::array<uint8_t, mp4::kDataAtomFields> fields{};
    TRY(stream.readExact(fields.data(), fields.size()));
    // The first data atom's own length bounds its value when it lies within the item; any
    // other length is not believed and the value runs to the item's end.
    const uint32_t dataLength = loadBigEndian32(fields.data());
    const uint64_t valueSize = dataLength >= mp4::kDataAtomFields && dataLength <= contentSize
                                   ? dataLength - mp4::kDataAtomFields
                                   : contentSize - mp4::kDataAtomFields;
    const uint32_t classField = loadBigEndian24(fields.data() + 9);
    const auto dataClass = mp4::findDataClass(classField);
    if (!dataClass) return fail("unknown data class " + std::to_string(classField));
    const uint64_t kept = mp4::feedsText(code, *dataClass)
                              ? valueSize
                              : std::min<uint64_t>(valueSize, mp4::kValueHead);
    std::string value(static_cast<size_t>(kept), '\0');
    TRY(stream.readExact(value.data(), value.size()));
    TRY(items.add(code, *dataClass, value));
    return stream.seekTo(end);
}

Status readFreeform(ByteStream& stream, uint64_t contentSize, ItemStore& items) {
    TRY(requireAvailable(stream, contentSize));
    const uint64_t start = stream.position();
    const mp4::FreeformItem item = TRY(mp4::parseFreeform(stream, contentSize));
    if (!mp4::isRecognised(item)) return {};
    const auto code = mp4::findItemCode(item.name);
    // A recognised name outside the item codes supplies nothing.
    if (!code) return {};
    const uint64_t limit = mp4::feedsText(*code, mp4::DataClass::kText)
                               ? std::numeric_limits<uint64_t>::max()
                               : mp4::kValueHead;
    TRY(stream.seekTo(start));
    const std::string value = TRY(mp4::freeformValue(stream, contentSize, limit));
    return items.add(*code, mp4::DataClass::kText, value);
}

}  // namespace

// One flat pass over the atom headers: containers on the way to the item list are
// entered, everything else is passed over by seeking, and the walk never returns to a
// parent level, so it goes on to the end of the file whatever the order of the atoms.
Result<TrackTags> tagsFromMp4(ByteStream& stream) {
    ItemStore items;
    AtomHeader header;
    while (TRY(readHeader(stream, header)) == HeaderRead::kAtom) {
        if (isContainer(header.type())) continue;
        if (header.type() == "meta") {
            std::array<std::byte, kMetaVersionAndFlags> versionAndFlags{};
            TRY(stream.readExact(versionAndFlags.data(), versionAndFlags.size()));
            continue;
        }
        if (const auto code = mp4::findItemCode(header.type())) {
            TRY(readItem(stream, *code, header.contentSize, items));
            continue;
        }
        if (header.type() == "----") {
            TRY(readFreeform(stream, header.contentSize, items));
            continue;
        }
        // Media data and every other atom: seek over it. A seek past the end of the
        // file ends the walk at the next header read.
        TRY(stream.skip(static_cast<int64_t>(header.contentSize)));
    }
    return items.trackTags();
}

}  // namespace shelver::metadata
