// Hexadecimal digits of a number, the one writer every escape and name uses.
#pragma once

#include <cstdint>
#include <string>

namespace shelver {

enum class HexCase { kLower, kUpper };

// Appends the `digits` lowest hexadecimal digits of value, most significant first.
inline void appendHex(std::string& out, uint32_t value, int digits, HexCase letters) {
    const char* set = letters == HexCase::kLower ? "0123456789abcdef" : "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out.push_back(set[(value >> shift) & 0xF]);
}

// The number of digits value needs, at least `atLeast`.
inline int hexWidth(uint32_t value, int atLeast) {
    int digits = atLeast;
    while (digits < 8 && (value >> (4 * digits)) != 0) ++digits;
    return digits;
}

}  // namespace shelver
