// Fixed-size integer fields and length-checked skips on a ByteStream for the FLAC and Ogg readers.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "metadata/stream.h"

namespace shelver::metadata {

Result<uint32_t> readLe32(ByteStream& stream);
Result<uint32_t> readBe32(ByteStream& stream);

}  // namespace shelver::metadata
