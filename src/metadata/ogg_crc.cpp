#include "metadata/ogg_crc.h"

#include <array>

#include "metadata/byte_order.h"
#include "metadata/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

uint32_t crcByTables(uint32_t crc, const uint8_t* b, size_t n) {
    size_t i = 0;
    for (; i + kSlices <= n; i += kSlices) {
        const uint8_t* p = b + i;
        crc ^= loadBigEndian32(p);
        crc = kTables[7][crc >> 24] ^ kTables[6][crc >> 16 & 0xFF] ^ kTables[5][crc >> 8 & 0xFF] ^
              kTables[4][crc & 0xFF] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^
              kTables[0][p[7]];
    }
    for (; i < n; ++i) crc = (crc << 8) ^ kTables[0][(crc >> 24) ^ b[i]];
    return crc;
}

#if defined(__x86_64__)

// x^n mod P, the polynomial with its x^32 term.
constexpr uint64_t powerOfX(unsigned n) {
    uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (uint64_t{1} << 32)) r ^= (uint64_t{1} << 32) | kPolynomial;
    }
    return r;
}

// Four 128-bit lanes are folded forward by 512 bits at a time, then into one lane by 128
// bits: a lane H·x^64 + L moved forward by d bits is H·(x^(d+64) mod P) + L·(x^d mod P),
// the same remainder in 96 bits. What is left is reduced by the tables.
constexpr size_t kLane = 16;
constexpr size_t kFoldBytes = 4 * kLane;

__attribute__((target("pclmul,ssse3"))) __m128i foldBy(__m128i lane, __m128i k, __m128i next) {
    const __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
    const __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

__attribute__((target("pclmul,ssse3"))) inline __m128i loadReversed(const uint8_t* p,
                                                                    __m128i reverse) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

// Needs at least kFoldBytes bytes; returns the CRC of the whole multiples of kLane taken
// and sets taken.
__attribute__((target("pclmul,ssse3"))) uint32_t crcByFolding(uint32_t crc, const uint8_t* b,
                                                              size_t n, size_t& taken) {
    // Bytes in reading order become one 128-bit number, first byte most significant.
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m128i by512 = _mm_set_epi64x(static_cast<long long>(powerOfX(512 + 64)),
                                         static_cast<long long>(powerOfX(512)));
    const __m128i by128 = _mm_set_epi64x(static_cast<long long>(powerOfX(128 + 64)),
                                         static_cast<long long>(powerOfX(128)));
    // The CRC so far enters as the first 32 bits of the data.
    __m128i l0 =
        _mm_xor_si128(loadReversed(b + 0, reverse), _mm_set_epi32(static_cast<int>(crc), 0, 0, 0));
    __m128i l1 = loadReversed(b + 16, reverse), l2 = loadReversed(b + 32, reverse),
            l3 = loadReversed(b + 48, reverse);
    size_t at = kFoldBytes;
    for (; at + kFoldBytes <= n; at += kFoldBytes) {
        l0 = foldBy(l0, by512, loadReversed(b + at, reverse));
        l1 = foldBy(l1, by512, loadReversed(b + at + 16, reverse));
        l2 = foldBy(l2, by512, loadReversed(b + at + 32, reverse));
        l3 = foldBy(l3, by512, loadReversed(b + at + 48, reverse));
    }
    __m128i acc = foldBy(l0, by128, l1);
    acc = foldBy(acc, by128, l2);
    acc = foldBy(acc, by128, l3);
    for (; at + kLane <= n; at += kLane) acc = foldBy(acc, by128, loadReversed(b + at, reverse));
    taken = at;
    alignas(16) uint8_t rest[kLane];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(acc, reverse));
    return crcByTables(0, rest, kLane);
}

bool canFold() {
    return cpuFeatures().pclmul && cpuFeatures().ssse3;
}

// The same folding two lanes to a register and four registers at a time (128 bytes), where
// the processor multiplies in 256-bit registers: a long page goes about three times as fast.
constexpr size_t kWideFoldBytes = 4 * 2 * kLane;

__attribute__((target("avx2,pclmul,vpclmulqdq"))) __m256i foldWide(__m256i lanes, __m256i k,
                                                                   __m256i next) {
    const __m256i high = _mm256_clmulepi64_epi128(lanes, k, 0x11);
    const __m256i low = _mm256_clmulepi64_epi128(lanes, k, 0x00);
    return _mm256_xor_si256(_mm256_xor_si256(high, low), next);
}

__attribute__((target("avx2,pclmul,vpclmulqdq"))) inline __m256i loadWide(const uint8_t* p,
                                                                          __m256i reverse) {
    return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), reverse);
}

// Needs at least kWideFoldBytes bytes; as crcByFolding.
__attribute__((target("avx2,pclmul,vpclmulqdq"))) uint32_t crcByWideFolding(uint32_t crc,
                                                                            const uint8_t* b,
                                                                            size_t n,
                                                                            size_t& taken) {
    // vpshufb reverses each 128-bit lane on its own, as loadReversed does.
    const __m256i reverse = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                             15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    constexpr uint64_t k1024 = powerOfX(1024), k1024High = powerOfX(1024 + 64);
    constexpr uint64_t k256 = powerOfX(256), k256High = powerOfX(256 + 64);
    constexpr uint64_t k128 = powerOfX(128), k128High = powerOfX(128 + 64);
    const __m256i by1024 =
        _mm256_set_epi64x(static_cast<long long>(k1024High), static_cast<long long>(k1024),
                          static_cast<long long>(k1024High), static_cast<long long>(k1024));
    const __m256i by256 =
        _mm256_set_epi64x(static_cast<long long>(k256High), static_cast<long long>(k256),
                          static_cast<long long>(k256High), static_cast<long long>(k256));
    // The CRC so far enters as the first 32 bits of the data (the top of the first lane).
    __m256i r0 = _mm256_xor_si256(loadWide(b, reverse),
                                  _mm256_set_epi32(0, 0, 0, 0, static_cast<int>(crc), 0, 0, 0));
    __m256i r1 = loadWide(b + 32, reverse), r2 = loadWide(b + 64, reverse),
            r3 = loadWide(b + 96, reverse);
    size_t at = kWideFoldBytes;
    for (; at + kWideFoldBytes <= n; at += kWideFoldBytes) {
        r0 = foldWide(r0, by1024, loadWide(b + at, reverse));
        r1 = foldWide(r1, by1024, loadWide(b + at + 32, reverse));
        r2 = foldWide(r2, by1024, loadWide(b + at + 64, reverse));
        r3 = foldWide(r3, by1024, loadWide(b + at + 96, reverse));
    }
    __m256i acc = foldWide(r0, by256, r1);
    acc = foldWide(acc, by256, r2);
    acc = foldWide(acc, by256, r3);
    for (; at + 2 * kLane <= n; at += 2 * kLane)
        acc = foldWide(acc, by256, loadWide(b + at, reverse));
    const __m128i by128 =
        _mm_set_epi64x(static_cast<long long>(k128High), static_cast<long long>(k128));
    __m128i lane = _mm256_castsi256_si128(acc);
    const __m128i second = _mm256_extracti128_si256(acc, 1);
    const __m128i high = _mm_clmulepi64_si128(lane, by128, 0x11);
    const __m128i low = _mm_clmulepi64_si128(lane, by128, 0x00);
    lane = _mm_xor_si128(_mm_xor_si128(high, low), second);
    const __m128i reverse128 = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    for (; at + kLane <= n; at += kLane) {
        const __m128i next =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at)), reverse128);
        lane = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, by128, 0x11),
                                           _mm_clmulepi64_si128(lane, by128, 0x00)),
                             next);
    }
    taken = at;
    alignas(16) uint8_t rest[kLane];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(lane, reverse128));
    return crcByTables(0, rest, kLane);
}

bool canFoldWide() {
    return cpuFeatures().vpclmulqdq && cpuFeatures().avx2;
}

#endif

}  // namespace

uint32_t oggCrc(uint32_t crc, std::span<const uint8_t> bytes) {
    const uint8_t* b = bytes.data();
    size_t n = bytes.size();
#if defined(__x86_64__)
    // Below a few lanes the tables are as fast; a page's header and lacing go there.
    if (n >= 4 * kFoldBytes && canFold()) {
        size_t taken = 0;
        crc = canFoldWide() ? crcByWideFolding(crc, b, n, taken) : crcByFolding(crc, b, n, taken);
        b += taken;
        n -= taken;
    }
#endif
    return crcByTables(crc, b, n);
}

}  // namespace shelver::metadata
