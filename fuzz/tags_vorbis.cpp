// Fuzz target: tag reading of arbitrary bytes, seeded with FLAC and Ogg files.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "metadata/stream.h"
#include "metadata/tag_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size heap copy, so that any read past the end is caught.
    auto copy = std::make_unique<std::byte[]>(size);
    if (size != 0) std::memcpy(copy.get(), data, size);
    auto stream = shelver::metadata::ByteStream::overMemory(std::span(copy.get(), size));
    (void)shelver::metadata::readTrackTags(stream);
    return 0;
}
