/*
 * Walks the sub-atoms of a freeform item, checking each length against the item before using it.
 * The same walk serves two passes: the first collects namespace and name and only counts the
 * values, the second gathers the values. Each pass begins at the stream's position, so the caller
 * must seek back to the content's start in between.
 */
#include "metadata/mp4_freeform.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "metadata/byte_order.h"
#include "metadata/mp4_items.h"

namespace shelver::metadata::mp4 {

namespace {

constexpr std::array<std::string_view, 3> kNamespaces{
    "com.apple.iTunes",
    "com.mixedinkey.mixedinkey",
    "com.serato.dj",
};

constexpr size_t kHeader = 8;
// mean and name: header, then version and flags (4), then the text.
constexpr size_t kTextFields = kHeader + 4;

// Reads up to limit bytes of a sub-atom's text part and passes over the rest.
Result<std::string> readCapped(ByteStream& stream, uint64_t length, uint64_t limit) {
    // The cap is applied before allocating, so a huge length in the file does not cost that much
    // memory.
    std::string text(static_cast<size_t>(std::min(length, limit)), '\0');
    TRY(stream.readExact(text.data(), text.size()));
    TRY(stream.skip(static_cast<int64_t>(length - text.size())));
    return text;
}

// One walk over the sub-atoms; with value set, the data values are gathered into it.
Result<FreeformItem> walk(ByteStream& stream, uint64_t size, std::string* value, uint64_t limit) {
    FreeformItem item;
    const uint64_t start = stream.position();
    uint64_t pos = 0;
    while (pos < size) {
        const uint64_t rest = size - pos;
        if (rest < kHeader) return fail("freeform sub-atom header cut short");
        // Seeking from the item's start lets branches leave a sub-atom partly read or untouched.
        TRY(stream.seekTo(start + pos));
        std::array<uint8_t, kHeader> header{};
        TRY(stream.readExact(header.data(), header.size()));
        const uint32_t atomSize = loadBigEndian32(header.data());
        // Also guarantees progress: a size of 0 would leave pos where it is and loop forever.
        if (atomSize < kHeader) return fail("freeform sub-atom shorter than its header");
        // Keeps pos from passing size, so the subtraction for rest cannot wrap around.
        if (atomSize > rest) return fail("freeform sub-atom overruns the item");
        const std::string_view type(reinterpret_cast<const char*>(header.data()) + 4, 4);
        if (type == "mean" || type == "name") {
            if (atomSize < kTextFields) return fail("freeform sub-atom shorter than its fields");
            TRY(stream.skip(kTextFields - kHeader));
            // If mean or name occurs twice, the later one wins.
            std::string text = TRY(readCapped(stream, atomSize - kTextFields, kFreeformTextKept));
            (type == "mean" ? item.mean : item.name) = std::move(text);
        } else if (type == "data") {
            if (atomSize < kDataAtomFields) {
                return fail("freeform data atom shorter than its fields");
            }
            if (value != nullptr) {
                // The separator counts towards the limit: "ab" and "cd" with limit 4 give "ab;c".
                // An empty first value still gets one, as in ";x".
                if (item.dataCount > 0 && value->size() < limit) *value += ';';
                TRY(stream.skip(kDataAtomFields - kHeader));
                const uint64_t room = limit - std::min<uint64_t>(limit, value->size());
                *value += TRY(readCapped(stream, atomSize - kDataAtomFields, room));
            }
            ++item.dataCount;
        }
        // Any other sub-atom is passed over.
        pos += atomSize;
    }
    TRY(stream.seekTo(start + size));
    return item;
}

}  // namespace

Result<FreeformItem> parseFreeform(ByteStream& stream, uint64_t size) {
    return walk(stream, size, nullptr, 0);
}

Result<std::string> freeformValue(ByteStream& stream, uint64_t size, uint64_t limit) {
    std::string value;
    TRY(walk(stream, size, &value, limit));
    return value;
}

// The namespace must match exactly, including case.
bool isRecognised(const FreeformItem& item) {
    return !item.name.empty() && item.dataCount > 0 &&
           std::find(kNamespaces.begin(), kNamespaces.end(), item.mean) != kNamespaces.end();
}

}  // namespace shelver::metadata::mp4
