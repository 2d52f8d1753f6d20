#include "metadata/mp4_freeform.h"

#include <algorithm>
#include <array>
#include <cstdint>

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

uint32_t bigEndian32(std::string_view bytes) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(bytes[i]);
    return v;
}

}  // namespace

Result<FreeformItem> parseFreeform(std::string_view content) {
    FreeformItem item;
    size_t pos = 0;
    while (pos < content.size()) {
        const std::string_view rest = content.substr(pos);
        if (rest.size() < kHeader) return fail("freeform sub-atom header cut short");
        const uint32_t size = bigEndian32(rest);
        if (size < kHeader) return fail("freeform sub-atom shorter than its header");
        if (size > rest.size()) return fail("freeform sub-atom overruns the item");
        const std::string_view type = rest.substr(4, 4);
        const std::string_view atom = rest.substr(0, size);
        if (type == "mean" || type == "name") {
            if (size < kTextFields) return fail("freeform sub-atom shorter than its fields");
            (type == "mean" ? item.mean : item.name) = std::string(atom.substr(kTextFields));
        } else if (type == "data") {
            if (size < kDataAtomFields) return fail("freeform data atom shorter than its fields");
            if (item.dataCount > 0) item.value += ';';
            item.value += atom.substr(kDataAtomFields);
            ++item.dataCount;
        }
        // Any other sub-atom is passed over.
        pos += size;
    }
    return item;
}

bool isRecognised(const FreeformItem& item) {
    return !item.name.empty() && item.dataCount > 0 &&
           std::find(kNamespaces.begin(), kNamespaces.end(), item.mean) != kNamespaces.end();
}

}  // namespace shelver::metadata::mp4
