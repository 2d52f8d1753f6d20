#include "metadata/ogg_crc.h"

#include <array>

namespace shelver::metadata {

namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7;

// Slicing by four: table[k][b] is the CRC of byte b followed by k zero bytes.
constexpr std::array<std::array<uint32_t, 256>, 4> makeTables() {
    std::array<std::array<uint32_t, 256>, 4> t{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t r = b << 24;
        for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ kPolynomial : r << 1;
        t[0][b] = r;
    }
    for (size_t k = 1; k < 4; ++k) {
        for (uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
    }
    return t;
}
constexpr auto kTables = makeTables();

}  // namespace

uint32_t oggCrc(uint32_t crc, std::span<const uint8_t> bytes) {
    size_t i = 0;
    for (; i + 4 <= bytes.size(); i += 4) {
        crc ^= uint32_t{bytes[i]} << 24 | uint32_t{bytes[i + 1]} << 16 |
               uint32_t{bytes[i + 2]} << 8 | uint32_t{bytes[i + 3]};
        crc = kTables[3][crc >> 24] ^ kTables[2][crc >> 16 & 0xFF] ^ kTables[1][crc >> 8 & 0xFF] ^
              kTables[0][crc & 0xFF];
    }
    for (; i < bytes.size(); ++i) crc = (crc << 8) ^ kTables[0][(crc >> 24) ^ bytes[i]];
    return crc;
}

}  // namespace shelver::metadata
