// Fixed-size integer fields and length-checked skips on a ByteStream for the FLAC and Ogg readers.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "metadata/stream.h"

namespace shelver::metadata {

Result<uint32_t> readLe32(ByteStream& stream);
Result<uint32_t> readBe32(ByteStream& stream);

// Passes over n bytes that are not needed, failing exactly where reading them would:
// when fewer than n bytes remain before the end of the file.
Status skipBounded(ByteStream& stream, uint64_t n);

}  // namespace shelver::metadata
