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

// The device names Windows keeps for itself, whatever the case and the extension.
bool isReservedDeviceName(std::string_view stem) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (stem.size() == 3) {
        const char name[] = {lower(stem[0]), lower(stem[1]), lower(stem[2])};
        const std::string_view n(name, 3);
        return n == "con" || n == "prn" || n == "aux" || n == "nul";
    }
    if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
        const char name[] = {lower(stem[0]), lower(stem[1]), lower(stem[2])};
        const std::string_view n(name, 3);
        return n == "com" || n == "lpt";
    }
    return false;
}

// One cleaned component made acceptable to Windows-compatible file systems. The '_'
// that goes in ends the component or the reserved name, so a second pass finds
// nothing to change.
void makeWindowsSafe(std::string& name, size_t begin, size_t end) {
    const std::string_view component(name.data() + begin, end - begin);
    if (component.empty() || component == "." || component == "..") return;
    // Windows drops a trailing dot or space, so such a name would be another one.
    if (component.back() == '.' || component.back() == ' ') name[end - 1] = '_';
    const size_t dot = component.find('.');
    const size_t stemEnd = dot == std::string_view::npos ? end : begin + dot;
    if (isReservedDeviceName(std::string_view(name).substr(begin, stemEnd - begin))) {
        name.insert(stemEnd, 1, '_');
    }
}

}  // namespace

std::string cleanName(std::string_view name) {
    std::string out = cleanPath(name);
    // Back to front, so an insertion leaves the components still to do in place.
    size_t end = out.size();
    for (;;) {
        const size_t slash = end == 0 ? std::string::npos : out.rfind('/', end - 1);
        const size_t begin = slash == std::string::npos ? 0 : slash + 1;
        makeWindowsSafe(out, begin, end);
        if (slash == std::string::npos) break;
        end = slash;
    }
    return out;
}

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
