/*
 * Computes the Ogg page checksum eight bytes at a time from tables built at compile time, then
 * byte by byte for the rest.
 */
#include "metadata/ogg_crc.h"

#include <array>

#include "metadata/byte_order.h"

namespace shelver::metadata {

namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7;

// Slicing by eight: table[k][b] is the CRC of byte b followed by k zero bytes.
constexpr size_t kSlices = 8;
constexpr std::array<std::array<uint32_t, 256>, kSlices> makeTables() {
    std::array<std::array<uint32_t, 256>, kSlices> t{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t r = b << 24;
        for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ kPolynomial : r << 1;
        t[0][b] = r;
    }
    // One more zero byte shifts the entry left by eight and folds the byte that falls out back in
    // through table 0.
    for (size_t k = 1; k < kSlices; ++k) {
        for (uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
    }
    return t;
}
constexpr auto kTables = makeTables();

}  // namespace

uint32_t oggCrc(uint32_t crc, std::span<const uint8_t> bytes) {
    size_t i = 0;
    for (; i + kSlices <= bytes.size(); i += kSlices) {
        const uint8_t* b = bytes.data() + i;
        // The running CRC covers the first four bytes. b[0] has seven bytes after it and so uses
        // table 7, b[7] has none and uses table 0.
        crc ^= loadBigEndian32(b);
        crc = kTables[7][crc >> 24] ^ kTables[6][crc >> 16 & 0xFF] ^ kTables[5][crc >> 8 & 0xFF] ^
              kTables[4][crc & 0xFF] ^ kTables[3][b[4]] ^ kTables[2][b[5]] ^ kTables[1][b[6]] ^
              kTables[0][b[7]];
    }
    for (; i < bytes.size(); ++i) crc = (crc << 8) ^ kTables[0][(crc >> 24) ^ bytes[i]];
    return crc;
}

}  // namespace shelver::metadata
