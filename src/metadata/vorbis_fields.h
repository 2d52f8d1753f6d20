// The big-endian 32-bit fields of the FLAC picture structure.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "metadata/stream.h"

namespace shelver::metadata {

Result<uint32_t> readBe32(ByteStream& stream);

}  // namespace shelver::metadata
