// The page checksum against the plain bit-by-bit definition.
#include "metadata/ogg_crc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace shelver::metadata {
namespace {

// RFC 3533's checksum one bit at a time: polynomial 0x04C11DB7, most significant bit
// first, starting from the given value, no final inversion.
uint32_t bitwiseCrc(uint32_t crc, const uint8_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint32_t{b[i]} << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

TEST(OggCrc, AgreesWithTheBitwiseDefinitionOnEveryLengthAndAlignment) {
    std::mt19937 random(20240611);
    std::vector<uint8_t> data(70000 + 64);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 600; ++n) lengths.push_back(n);
    for (int i = 0; i < 200; ++i) lengths.push_back(random() % 70000);
    lengths.push_back(65307);  // the largest page body
    for (const size_t n : lengths) {
        for (const size_t offset :
             {size_t{0}, size_t{1}, size_t{3}, size_t{8}, size_t{15}, size_t{33}}) {
            const uint32_t start = (n % 3 == 0) ? 0 : static_cast<uint32_t>(random());
            SCOPED_TRACE(testing::Message()
                         << "length " << n << ", offset " << offset << ", start " << start);
            const uint8_t* b = data.data() + offset;
            const uint32_t expected = bitwiseCrc(start, b, n);
            EXPECT_EQ(oggCrc(start, std::span(b, n)), expected);
            // In two pieces, cut anywhere, the same.
            const size_t cut = n == 0 ? 0 : random() % (n + 1);
            EXPECT_EQ(oggCrc(oggCrc(start, std::span(b, cut)), std::span(b + cut, n - cut)),
                      expected);
        }
    }
}

TEST(OggCrc, KnownValues) {
    const struct {
        std::vector<uint8_t> bytes;
        uint32_t crc;
    } cases[] = {
        {{}, 0},
        {{'1', '2', '3', '4', '5', '6', '7', '8', '9'},
         0x89A1897F},  // CRC-32/MPEG-2 of it, start 0
        {std::vector<uint8_t>(1000, 0), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        EXPECT_EQ(oggCrc(0, c.bytes), c.crc);
        EXPECT_EQ(oggCrc(0, c.bytes), bitwiseCrc(0, c.bytes.data(), c.bytes.size()));
    }
}

}  // namespace
}  // namespace shelver::metadata
