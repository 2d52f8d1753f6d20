// Strict decoding of standard Base64, as a metadata_block_picture comment carries it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shelver::metadata {

// The RFC 4648 alphabet with "=" padding to a multiple of four characters; CR and LF
// anywhere are ignored. Anything else, a missing or misplaced "=" included, gives nullopt.
// Unused low bits of the last character need not be zero.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace shelver::metadata
