#include "metadata/vorbis_comments.h"

#include <span>

#include "base/unicode.h"
#include "base/utf8.h"
#include "metadata/flac_picture.h"
#include "metadata/vorbis_base64.h"
#include "metadata/vorbis_fields.h"
#include "metadata/vorbis_values.h"

namespace shelver::metadata {

namespace {

Status checkPictureComment(std::string_view value) {
    const std::optional<std::string> picture = decodeBase64(value);
    if (!picture) return fail("metadata_block_picture is not Base64");
    ByteStream bytes = ByteStream::overMemory(std::as_bytes(std::span(*picture)));
    (void)readFlacPicture(bytes);  // a damaged embedded picture does not spoil the tags
    return {};
}

}  // namespace

void CommentMap::set(std::string key, std::string value) {
    if (key != kPictureKey && !isValueKey(key)) return;
    entries_.insert_or_assign(std::move(key), std::move(value));
}

std::string_view CommentMap::get(std::string_view key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? std::string_view{} : std::string_view{it->second};
}

std::string lowerKey(std::string_view key) {
    std::string out;
    out.reserve(key.size());
    for (size_t i = 0; i < key.size();) {
        const Utf8Char c = decodeUtf8(key, i);
        if (c.valid) {
            appendUtf8(out, unicode::simpleLowercase(c.cp));
        } else {
            out.append(key.substr(i, c.length));
        }
        i += c.length;
    }
    return out;
}

Status parseCommentList(ByteStream& stream, CommentMap& comments) {
    const uint32_t vendorLength = TRY(readLe32(stream));
    TRY(skipBounded(stream, vendorLength));
    const uint32_t count = TRY(readLe32(stream));
    // Each comment takes at least five bytes (length and "="), so a count larger than the
    // file needs no limit of its own: the reads run short first.
    bool pictureSeen = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t length = TRY(readLe32(stream));
        std::string comment = TRY(readBounded(stream, length));
        const size_t equals = comment.find('=');
        if (equals == std::string::npos) return fail("comment without \"=\"");
        std::string key = lowerKey(std::string_view(comment).substr(0, equals));
        comment.erase(0, equals + 1);
        if (key == kPictureKey) pictureSeen = true;
        comments.set(std::move(key), std::move(comment));
    }
    // Checked once, on the value that counts: the last one.
    if (pictureSeen) TRY(checkPictureComment(comments.get(kPictureKey)));
    return {};
}

}  // namespace shelver::metadata
