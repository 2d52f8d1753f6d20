// The FLAC picture structure, read only to find out whether it is sound.
#pragma once

#include "base/error.h"
#include "metadata/stream.h"

namespace shelver::metadata {

// The highest picture type that FLAC and ID3v2 define (0 other ... 20 publisher logo).
inline constexpr uint32_t kMaxPictureType = 20;

// Reads one picture structure (type, MIME type, description, four dimensions, data) from the
// stream's position; fails when the low byte of the type is above kMaxPictureType or when a
// field runs past the end of the file. The picture data itself is passed over, not loaded.
Status readFlacPicture(ByteStream& stream);

}  // namespace shelver::metadata
