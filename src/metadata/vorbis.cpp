#include "metadata/vorbis.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "metadata/byte_order.h"
#include "metadata/flac_picture.h"
#include "metadata/ogg_packets.h"
#include "metadata/vorbis_comments.h"
#include "metadata/vorbis_values.h"

namespace shelver::metadata {

namespace {

constexpr std::string_view kFlacSignature = "fLaC";
constexpr uint8_t kLastBlockFlag = 0x80;
constexpr uint8_t kBlockTypeMask = 0x7F;
constexpr uint8_t kVorbisCommentBlock = 4;
constexpr uint8_t kPictureBlock = 6;

// The comment headers of Vorbis and Opus streams; what follows is a comment structure.
constexpr std::array<std::string_view, 2> kCommentHeaders = {std::string_view("\x03vorbis", 7),
                                                             "OpusTags"};

}  // namespace

Result<TrackTags> tagsFromFlac(ByteStream& stream) {
    std::array<char, 4> signature{};
    TRY(stream.readExact(signature.data(), signature.size()));
    if (std::string_view(signature.data(), signature.size()) != kFlacSignature) {
        return fail("not a FLAC file");
    }
    CommentMap comments;
    for (;;) {
        std::array<uint8_t, 4> header{};
        TRY(stream.readExact(header.data(), header.size()));
        const uint8_t type = header[0] & kBlockTypeMask;
        if (type == kVorbisCommentBlock) {
            // The structure's own lengths count, not the block's.
            TRY(parseCommentList(stream, comments));
        } else if (type == kPictureBlock) {
            TRY(readFlacPicture(stream));
        } else {
            const uint32_t length = loadBigEndian24(header.data() + 1);
            TRY(stream.skip(length));
        }
        if ((header[0] & kLastBlockFlag) != 0) break;
    }
    return tagsFromComments(comments);
}

Result<TrackTags> tagsFromOgg(ByteStream& stream) {
    OggPacketReader packets(stream, kCommentHeaders);
    // The first comment packet to begin is read as its pages go by; whatever the reading
    // of the pages meets comes first, and the packet counts only when it is the first
    // comment packet to be finished.
    TRY(packets.startFollowing());
    if (packets.following()) {
        CommentMap comments;
        const Status parsed = parseCommentList(packets, comments);
        if (packets.failed()) return std::unexpected(parsed.error());
        TRY(packets.finishFollowed());
        if (!packets.interrupted()) {
            TRY(parsed);
            return tagsFromComments(comments);
        }
    }
    const std::optional<OggPacketStart> start = TRY(packets.next());
    if (!start) return fail("no Vorbis or Opus comment header in the Ogg file");
    // Another packet turned out to be the first comment packet finished: it is read again
    // from its first page.
    OggPacketBytes body(stream, *start);
    TRY(body.skip(start->prefix));
    CommentMap comments;
    TRY(parseCommentList(body, comments));
    return tagsFromComments(comments);
}

}  // namespace shelver::metadata
