#include "metadata/vorbis_fields.h"

#include <array>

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
    return uint32_t{b[3]} | uint32_t{b[2]} << 8 | uint32_t{b[1]} << 16 | uint32_t{b[0]} << 24;
}

}  // namespace shelver::metadata
