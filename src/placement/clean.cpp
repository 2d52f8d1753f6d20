#include "placement/clean.h"

#include <cstdint>

#include "base/utf8.h"
#include "placement/normalize.h"

namespace shelver::placement {

namespace {

// The ASCII characters each map replaces by '_'.
constexpr std::string_view kTagValueReplaced = "\"'*./:<>?\\|";
constexpr std::string_view kPathReplaced = "\"'*:<>?|";

// One bit per ASCII character, so that mapping needs no lookup beyond two words.
struct AsciiSet {
    uint64_t low = 0, high = 0;

    constexpr explicit AsciiSet(std::string_view chars) {
        for (const char c : chars) {
            const unsigned u = static_cast<unsigned char>(c);
            (u < 64 ? low : high) |= uint64_t{1} << (u % 64);
        }
    }
    constexpr bool contains(unsigned char c) const {
        return ((c < 64 ? low : high) >> (c % 64)) & 1;
    }
};

constexpr AsciiSet kTagValueSet(kTagValueReplaced);
constexpr AsciiSet kPathSet(kPathReplaced);

const AsciiSet& replacedBy(CharMap mapping) {
    switch (mapping) {
        case CharMap::kTagValue:
            return kTagValueSet;
        case CharMap::kPath:
            return kPathSet;
    }
    return kPathSet;
}

// Both maps change only ASCII characters, and bytes below 80 hexadecimal are ASCII
// characters in well-formed UTF-8, so the map works on bytes.
void applyMap(std::string& text, const AsciiSet& replaced) {
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && replaced.contains(u)) c = '_';
    }
}

bool isAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Drops every code point of category Mn and turns each byte that does not begin a
// well-formed UTF-8 sequence into U+FFFD.
std::string dropMarks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out.push_back(text[i++]);
            continue;
        }
        const Utf8Char c = decodeUtf8(text, i);
        if (!c.valid) {
            appendUtf8(out, kReplacementChar);
        } else if (!isNonspacingMark(c.cp)) {
            out.append(text.substr(i, c.length));
        }
        i += c.length;
    }
    return out;
}

}  // namespace

std::string doClean(std::string_view str, CharMap mapping) {
    // ASCII neither decomposes, nor is a mark, nor composes with ASCII: only the map
    // applies.
    std::string out = isAscii(str) ? std::string(str) : toNfc(dropMarks(toNfd(str)));
    applyMap(out, replacedBy(mapping));
    return out;
}

}  // namespace shelver::placement
