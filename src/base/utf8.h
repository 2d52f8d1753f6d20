// UTF-8 decoding and encoding as the Unicode standard defines well-formed UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace shelver {

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct Utf8Char {
    char32_t cp;    // the code point, or kReplacementChar when !valid
    size_t length;  // bytes consumed: 1 for a byte that does not begin a well-formed sequence
    bool valid;
};

// Decodes the character at pos (pos < s.size()). No overlong forms, no surrogates,
// nothing above U+10FFFF; a sequence cut short counts as one bad byte here, so a
// caller that resumes at pos + length replaces every bad byte on its own.
Utf8Char decodeUtf8(std::string_view s, size_t pos);

void appendUtf8(std::string& out, char32_t cp);

// Every byte that does not begin a well-formed sequence becomes U+FFFD.
std::string toValidUtf8(std::string_view s);

}  // namespace shelver
