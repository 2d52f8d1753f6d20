// The CRC-32 that checks an Ogg page (RFC 3533).
#pragma once

#include <cstdint>
#include <span>

namespace shelver::metadata {

// Polynomial 0x04C11DB7, most significant bit first, initial value 0, no final inversion.
// Feed a page in pieces by passing the previous result; start from 0.
uint32_t oggCrc(uint32_t crc, std::span<const uint8_t> bytes);

}  // namespace shelver::metadata
