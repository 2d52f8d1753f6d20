// Unsigned integers as tag formats store them: big-endian (MP4, FLAC) or little-endian (Ogg,
// Vorbis).
#pragma once

#include <cstdint>

namespace shelver::metadata {

inline uint32_t loadBigEndian16(const uint8_t* b) {
    return uint32_t{b[0]} << 8 | uint32_t{b[1]};
}

inline uint32_t loadBigEndian24(const uint8_t* b) {
    return uint32_t{b[0]} << 16 | loadBigEndian16(b + 1);
}

inline uint32_t loadBigEndian32(const uint8_t* b) {
    return uint32_t{b[0]} << 24 | loadBigEndian24(b + 1);
}

inline uint32_t loadLittleEndian32(const uint8_t* b) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

}  // namespace shelver::metadata
