// Fuzzes tag reading with MP4 files (the saved corpus steers it into the item list reader).
#include <cstddef>
#include <cstdint>
#include <span>

#include "tags_both_ways.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    shelver::fuzzing::readTagsBothWays(std::as_bytes(std::span<const uint8_t>(data, size)));
    return 0;
}
