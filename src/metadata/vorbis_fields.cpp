/*
 * Reads four bytes, most significant first, so 00 00 01 00 gives 256; a failed read is passed on
 * instead of a value.
 */
#include "metadata/vorbis_fields.h"

#include <array>

#include "metadata/byte_order.h"

namespace shelver::metadata {

namespace {

Result<std::array<uint8_t, 4>> readFour(ByteStream& stream) {
    std::array<uint8_t, 4> b{};
    TRY(stream.readExact(b.data(), b.size()));
    return b;
}

}  // namespace

Result<uint32_t> readBe32(ByteStream& stream) {
    const auto b = TRY(readFour(stream));
    return loadBigEndian32(b.data());
}

}  // namespace shelver::metadata
