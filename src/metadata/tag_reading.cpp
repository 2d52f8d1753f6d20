#include "metadata/tag_reading.h"

#include <array>
#include <cstring>

#include "metadata/id3.h"
#include "metadata/mp4.h"
#include "metadata/vorbis.h"

namespace shelver::metadata {

namespace {

// The caller keeps at + sig.size() within bytes; the furthest check here ends at 4 + 4 = 8 of 11.
bool startsWith(std::span<const std::byte> bytes, size_t at, std::string_view sig) {
    return std::memcmp(bytes.data() + at, sig.data(), sig.size()) == 0;
}

}  // namespace

// The first match wins. kId3v1 has no signature here: it is what remains when nothing else fits.
TagFormat recognizeFormat(std::span<const std::byte, 11> head) {
    if (startsWith(head, 0, "fLaC")) return TagFormat::kFlac;
    if (startsWith(head, 0, "OggS")) return TagFormat::kOgg;
    if (startsWith(head, 4, "ftyp")) return TagFormat::kMp4;
    if (startsWith(head, 0, "ID3")) return TagFormat::kId3v2;
    if (startsWith(head, 0, "DSD ")) return TagFormat::kDsf;
    return TagFormat::kId3v1;
}

namespace {

Result<TrackTags> readByFormat(ByteStream& stream) {
    std::array<std::byte, 11> head{};
    if (auto peeked = stream.readExact(head.data(), head.size()); !peeked) {
        // A read error keeps its own reason; only a short file is "shorter".
        if (peeked.error().kind != ErrorKind::kShortRead) return std::unexpected(peeked.error());
        return fail("file shorter than 11 bytes");
    }
    TRY(stream.skip(-11));
    switch (recognizeFormat(head)) {
        case TagFormat::kFlac:
            return tagsFromFlac(stream);
        case TagFormat::kOgg:
            return tagsFromOgg(stream);
        case TagFormat::kMp4:
            return tagsFromMp4(stream);
        case TagFormat::kId3v2:
            return tagsFromId3v2(stream);
        case TagFormat::kDsf:
            return tagsFromDsf(stream);
        case TagFormat::kId3v1: {
            auto tags = tagsFromId3v1(stream);
            if (!tags && tags.error().kind == ErrorKind::kAbsent) return fail("no tags found");
            return tags;
        }
    }
    return fail("unknown format");
}

}  // namespace

Result<TrackTags> readTrackTags(ByteStream& stream) {
    Result<TrackTags> tags = readByFormat(stream);
    // Bytes a reader passed over unchecked must exist, as for a reader that checked them:
    // their absence fails first, whatever the reader met behind them.
    TRY(stream.settle());
    stream.rememberLayout();
    return tags;
}

}  // namespace shelver::metadata
