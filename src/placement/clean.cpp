#include "placement/clean.h"

#include <cstdint>
#include <cstring>

#include "placement/normalize.h"

namespace shelver::placement {

namespace {

// The ASCII characters each map replaces by '_'.
constexpr std::string_view kTagValueReplaced = "\"'*./:<>?\\|";
constexpr std::string_view kPathReplaced = "\"'*:<>?|";

// A byte-to-byte translation for each map; bytes from 80 hexadecimal up map to
// themselves, since both maps change only ASCII characters, and bytes below that are
// ASCII characters in well-formed UTF-8.
struct ByteMap {
    char to[256];
    bool controls;  // C0 controls and DEL become '_' too, and C1 controls after decoding

    constexpr ByteMap(std::string_view replaced, bool replaceControls)
        : to(), controls(replaceControls) {
        for (int b = 0; b < 256; ++b) to[b] = static_cast<char>(b);
        for (const char c : replaced) to[static_cast<unsigned char>(c)] = '_';
        if (replaceControls) {
            for (int b = 0; b < 0x20; ++b) to[b] = '_';
            to[0x7F] = '_';
        }
    }
};

constexpr ByteMap kTagValueMap(kTagValueReplaced, false);
// Paths lose control characters as well: exFAT, vfat and SMB refuse them in names,
// and a terminal would act on them.
constexpr ByteMap kPathMap(kPathReplaced, true);

const ByteMap& byteMap(CharMap mapping) {
    switch (mapping) {
        case CharMap::kTagValue:
            return kTagValueMap;
        case CharMap::kPath:
            return kPathMap;
    }
    return kPathMap;
}

void applyMap(std::string& text, const ByteMap& map) {
    for (char& c : text) c = map.to[static_cast<unsigned char>(c)];
    if (!map.controls || text.find('\xC2') == std::string::npos) return;
    // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F in well-formed UTF-8.
    size_t kept = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (text[i] == '\xC2' && next >= 0x80 && next <= 0x9F) {
            text[kept++] = '_';
            ++i;
        } else {
            text[kept++] = text[i];
        }
    }
    text.resize(kept);
}

// Maps ASCII text in one pass; false, with out unspecified, at the first block of
// eight bytes that holds a byte from 80 hexadecimal up.
bool mapAscii(std::string_view text, const ByteMap& map, std::string& out) {
    constexpr uint64_t kHighBits = 0x8080808080808080;
    out.resize(text.size());
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & kHighBits) return false;
        for (size_t k = i; k < i + 8; ++k) out[k] = map.to[static_cast<unsigned char>(text[k])];
    }
    unsigned char seen = 0;
    for (; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        seen |= b;
        out[i] = map.to[b];
    }
    return seen < 0x80;
}

}  // namespace

std::string doClean(std::string_view str, CharMap mapping) {
    const ByteMap& map = byteMap(mapping);
    // ASCII neither decomposes, nor is a mark, nor composes with ASCII: only the map
    // applies.
    std::string out;
    if (mapAscii(str, map, out)) return out;
    out = stripNonspacingMarks(str);
    applyMap(out, map);
    return out;
}

}  // namespace shelver::placement
