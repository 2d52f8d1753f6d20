// Fuzz target: tag reading of arbitrary bytes, seeded with FLAC and Ogg files.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "metadata/ogg_crc.h"
#include "tags_both_ways.h"

namespace {

void readTags(const std::byte* data, size_t size) {
    // An exact-size heap copy, so that any read past the end is caught.
    auto copy = std::make_unique<std::byte[]>(size);
    if (size != 0) std::memcpy(copy.get(), data, size);
    shelver::fuzzing::readTagsBothWays(std::span<const std::byte>(copy.get(), size));
}

// Sets the checksum of every whole Ogg page from the start right; returns whether any changed.
bool fixOggChecksums(std::span<uint8_t> bytes) {
    constexpr size_t kHeader = 27, kChecksumAt = 22;
    bool changed = false;
    size_t at = 0;
    while (bytes.size() - at >= kHeader && std::memcmp(bytes.data() + at, "OggS", 4) == 0) {
        const size_t segments = bytes[at + 26];
        if (bytes.size() - at < kHeader + segments) break;
        size_t end = at + kHeader + segments;
        for (size_t i = 0; i < segments; ++i) end += bytes[at + kHeader + i];
        if (end > bytes.size()) break;
        uint8_t stored[4];
        std::memcpy(stored, bytes.data() + at + kChecksumAt, 4);
        std::memset(bytes.data() + at + kChecksumAt, 0, 4);
        const uint32_t crc = shelver::metadata::oggCrc(0, bytes.subspan(at, end - at));
        for (int i = 0; i < 4; ++i)
            bytes[at + kChecksumAt + i] = static_cast<uint8_t>(crc >> (8 * i));
        changed |= std::memcmp(stored, bytes.data() + at + kChecksumAt, 4) != 0;
        at = end;
    }
    return changed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    readTags(reinterpret_cast<const std::byte*>(data), size);
    // Mutations nearly always break an Ogg page's checksum, which stops the read at once; a
    // second read with the checksums set right lets mutations reach packet assembly and the
    // comment reader behind it.
    if (size >= 4 && std::memcmp(data, "OggS", 4) == 0) {
        std::vector<uint8_t> fixed(data, data + size);
        if (fixOggChecksums(fixed))
            readTags(reinterpret_cast<const std::byte*>(fixed.data()), size);
    }
    return 0;
}
