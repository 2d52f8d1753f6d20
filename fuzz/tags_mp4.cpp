// Fuzzes tag reading with MP4 files (the saved corpus steers it into the item list reader).
#include <cstddef>
#include <cstdint>
#include <span>

#include "metadata/stream.h"
#include "metadata/tag_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace shelver::metadata;
    ByteStream stream =
        ByteStream::overMemory(std::span(reinterpret_cast<const std::byte*>(data), size));
    const auto tags = readTrackTags(stream);
    (void)tags;
    return 0;
}
