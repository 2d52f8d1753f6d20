// Strict decoding of standard Base64, as a metadata_block_picture comment carries it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shelver::metadata {

// The RFC 4648 alphabet with "=" padding to a multiple of four characters; CR and LF
// anywhere are ignored. Anything else, a missing or misplaced "=" included, is refused.
// Unused low bits of the last character need not be zero. The text may arrive in pieces
// of any size, so a long one is checked without being held.
class Base64Decoder {
  public:
    // Takes the next piece; appends what it decodes to out unless out is null. False once
    // the text so far cannot be Base64 (and from then on).
    bool feed(std::string_view piece, std::string* out);
    // Whether the whole text was Base64.
    bool finish() const { return ok_ && filled_ == 0; }

  private:
    uint32_t group_ = 0;  // sextets of the current quantum
    int filled_ = 0;      // characters of the quantum seen, padding included
    int pads_ = 0;        // "=" seen; once one is seen only "=" may complete the quantum
    bool ended_ = false;  // a padded quantum closes the text
    bool ok_ = true;
};

// The whole text decoded, or nullopt when it is not Base64.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace shelver::metadata
