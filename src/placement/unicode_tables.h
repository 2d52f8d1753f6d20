// Lookups into the Unicode 15.0.0 normalization data generated into unicode_tables.cpp.
#pragma once

#include <cstdint>
#include <span>

namespace shelver::placement::tables {

// Counts the normalizer relies on; unicode_tables.cpp static_asserts each of them
// against the data it was generated from.
inline constexpr int kMnCount = 1985;
inline constexpr int kMaxDecompositionLength = 4;
inline constexpr int kPrimaryCompositeCount = 941;
inline constexpr int kMaxNonStartersPerCharacter = 3;
inline constexpr int kStage2Shift = 7;

inline constexpr uint8_t kFlagNonspacingMark = 1;   // general category Mn
inline constexpr uint8_t kFlagOnlyNonStarters = 2;  // compatibility decomposition has no starter
inline constexpr uint8_t kFlagAccentBase = 4;       // Latin or Greek: its marks are accents
inline constexpr uint8_t kFlagInheritsBase = 8;     // a mark or Inherited: the base stays

// What the normalizer knows of one code point, packed into eight bytes. The
// non-starter counts are those of its full compatibility decomposition, which the
// stream-safe process counts by.
struct NormRecord {
    uint8_t ccc;               // canonical combining class
    uint8_t flags;             // low nibble: kFlag...; high nibble: decomposition length
    uint8_t nonStarters;       // low nibble: leading; high nibble: trailing
    uint8_t compositionCount;  // pairs in which it is the first code point
    uint16_t decompositionOffset;
    uint16_t compositionOffset;

    int decompositionLength() const { return flags >> 4; }  // 0: decomposes to itself
    int leadingNonStarters() const { return nonStarters & 0xF; }
    int trailingNonStarters() const { return nonStarters >> 4; }
};
static_assert(sizeof(NormRecord) == 8);

struct Composition {
    char32_t second;
    char32_t composite;
};

extern const uint8_t kStage1[(0x10FFFF >> kStage2Shift) + 1];
extern const uint16_t kStage2[];
extern const NormRecord kRecords[];
extern const char32_t kDecompositions[];
extern const Composition kCompositions[];

// The record of a code point; Hangul syllables get the plain starter record, since
// they decompose and compose by arithmetic.
inline const NormRecord& record(char32_t cp) {
    constexpr char32_t kBlockMask = (char32_t{1} << kStage2Shift) - 1;
    const unsigned block = kStage1[cp >> kStage2Shift];
    return kRecords[kStage2[(block << kStage2Shift) | (cp & kBlockMask)]];
}

// The full canonical decomposition in canonical order; empty when cp decomposes to
// itself (Hangul syllables included).
inline std::span<const char32_t> decomposition(const NormRecord& r) {
    return {kDecompositions + r.decompositionOffset, static_cast<size_t>(r.decompositionLength())};
}

// The primary composite of first and second, or 0 when there is none (Hangul aside).
inline char32_t compose(const NormRecord& first, char32_t second) {
    const Composition* it = kCompositions + first.compositionOffset;
    const Composition* end = it + first.compositionCount;
    for (; it != end; ++it) {
        if (it->second == second) return it->composite;
    }
    return 0;
}

}  // namespace shelver::placement::tables
