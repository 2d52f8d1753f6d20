// Fuzz target: tag reading over arbitrary bytes, through the memory-backed stream.
#include <cstddef>
#include <cstdint>
#include <span>

#include "metadata/stream.h"
#include "metadata/tag_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace shelver::metadata;
    ByteStream stream = ByteStream::overMemory(std::as_bytes(std::span<const uint8_t>(data, size)));
    (void)readTrackTags(stream);
    return 0;
}
