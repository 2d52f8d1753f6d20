#include "metadata/vorbis_comments.h"

#include <algorithm>
#include <array>
#include <span>

#include "base/unicode.h"
#include "base/utf8.h"
#include "metadata/byte_order.h"
#include "metadata/vorbis_base64.h"
#include "metadata/vorbis_values.h"

namespace shelver::metadata {

namespace {

// Longer keys lower-case to more bytes than any key that is kept (a character shrinks by
// at most two bytes of three), so a comment's first bytes tell whether its key counts.
constexpr size_t kKeyScan = 256;
// Values are read in pieces, so a length the data cannot supply holds little.
constexpr uint64_t kPiece = 1 << 20;

Result<uint32_t> readLe32(CommentSource& source) {
    std::array<uint8_t, 4> b{};
    TRY(source.read(b.data(), b.size()));
    return loadLittleEndian32(b.data());
}

// Appends the next n bytes of the source to out.
Status appendFrom(CommentSource& source, uint64_t n, std::string& out) {
    TRY(source.require(n));
    for (uint64_t left = n; left > 0;) {
        const size_t piece = static_cast<size_t>(std::min(left, kPiece));
        const size_t old = out.size();
        out.resize(old + piece);
        TRY(source.read(out.data() + old, piece));
        left -= piece;
    }
    return {};
}

// Whether the picture value, of which the first part is in hand and n more bytes follow
// in the source, is Base64.
Result<bool> pictureIsBase64(CommentSource& source, std::string_view first, uint64_t n) {
    Base64Decoder check;
    check.feed(first, nullptr);
    TRY(source.readPieces(n, [&](std::string_view piece) { check.feed(piece, nullptr); }));
    return check.finish();
}

class StreamSource final : public CommentSource {
  public:
    explicit StreamSource(ByteStream& stream) : stream_(stream) {}
    Status read(void* out, size_t n) override { return stream_.readExact(out, n); }
    Status skip(uint64_t n) override { return skipBounded(stream_, n); }
    Status require(uint64_t n) override { return requireAvailable(stream_, n); }

  private:
    ByteStream& stream_;
};

}  // namespace

Status CommentSource::readPieces(uint64_t n, const std::function<void(std::string_view)>& take) {
    std::array<char, 16384> piece;
    for (uint64_t left = n; left > 0;) {
        const size_t size = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
        TRY(read(piece.data(), size));
        take(std::string_view(piece.data(), size));
        left -= size;
    }
    return {};
}

void CommentMap::set(std::string key, std::string value) {
    if (!isValueKey(key)) return;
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

Status parseCommentList(CommentSource& source, CommentMap& comments) {
    const uint32_t vendorLength = TRY(readLe32(source));
    TRY(source.skip(vendorLength));
    const uint32_t count = TRY(readLe32(source));
    // Each comment takes at least four bytes (its length), so a count larger than the data
    // needs no limit of its own: the reads run short first.
    bool pictureSeen = false;
    bool pictureOk = true;  // of the last picture value, the one that counts
    std::string head;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t length = TRY(readLe32(source));
        head.resize(std::min<size_t>(length, kKeyScan));
        TRY(source.read(head.data(), head.size()));
        const uint64_t rest = length - head.size();
        const size_t equals = head.find('=');
        // Without "=" there is no key: an encoder's note, say, which spoils nothing.
        if (equals == std::string::npos) {
            TRY(source.skip(rest));
            continue;
        }
        std::string key = lowerKey(std::string_view(head).substr(0, equals));
        const std::string_view first = std::string_view(head).substr(equals + 1);
        if (key == kPictureKey) {
            pictureSeen = true;
            pictureOk = TRY(pictureIsBase64(source, first, rest));
        } else if (isValueKey(key)) {
            std::string value(first);
            TRY(appendFrom(source, rest, value));
            comments.set(std::move(key), std::move(value));
        } else {
            TRY(source.skip(rest));
        }
    }
    if (pictureSeen && !pictureOk) return fail("metadata_block_picture is not Base64");
    return {};
}

Status parseCommentList(ByteStream& stream, CommentMap& comments) {
    StreamSource source(stream);
    return parseCommentList(source, comments);
}

}  // namespace shelver::metadata
