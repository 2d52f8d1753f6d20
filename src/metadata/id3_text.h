// Text inside ID3v2 frames: the four encodings, description terminators, white space.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace shelver::metadata {

// Converts a frame text stored in the given encoding (0 Latin-1, 1 UTF-16 with
// byte order mark, 2 UTF-16BE, 3 UTF-8; others as 0) to UTF-8 and removes every
// U+0000. UTF-16 with an odd byte count fails.
Result<std::string> decodeFrameText(uint8_t encoding, std::string_view bytes);

// Where a description or other terminated string stops inside bytes.
struct Terminated {
    std::string_view text;  // without the terminator
    std::string_view rest;  // behind the terminator
};

// Splits bytes at the first terminator of the encoding: for the UTF-16 encodings
// (1 and 2) a 00 00 code unit at an even offset, so a character is never cut in
// two; otherwise the first 00 byte. nullopt when there is none.
std::optional<Terminated> splitTerminated(uint8_t encoding, std::string_view bytes);

// The text less Unicode white space at both ends (bytes that are not
// well-formed UTF-8 are never white space).
std::string_view trimWhiteSpace(std::string_view text);

}  // namespace shelver::metadata
