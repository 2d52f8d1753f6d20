#include "metadata/flac_picture.h"

#include "metadata/vorbis_fields.h"

namespace shelver::metadata {

namespace {

// Width, height, colour depth and number of indexed colours, four bytes each.
constexpr uint64_t kDimensionBytes = 16;

Status skipLengthPrefixed(ByteStream& stream) {
    const uint32_t length = TRY(readBe32(stream));
    return stream.skipOwed(length);
}

}  // namespace

Status readFlacPicture(ByteStream& stream) {
    const uint32_t type = TRY(readBe32(stream));
    if ((type & 0xFF) > kMaxPictureType) {
        return fail("picture type " + std::to_string(type & 0xFF) + " out of range");
    }
    TRY(skipLengthPrefixed(stream));  // MIME type
    TRY(skipLengthPrefixed(stream));  // description
    TRY(stream.skipOwed(kDimensionBytes));
    TRY(skipLengthPrefixed(stream));  // picture data
    return {};
}

}  // namespace shelver::metadata
