// The Vorbis comment structure (vendor, count, key=value comments) read into a comment map.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "metadata/stream.h"

namespace shelver::metadata {

// The key of a comment that carries a FLAC picture structure in Base64.
inline constexpr std::string_view kPictureKey = "metadata_block_picture";

// Lower-cased key to value; a later comment replaces an earlier one with the same key.
// Only the keys that give values are kept: the others can never matter, and dropping
// them bounds the map.
class CommentMap {
  public:
    void set(std::string key, std::string value);
    // The value, or the empty text when the key is absent.
    std::string_view get(std::string_view key) const;
    size_t size() const { return entries_.size(); }

  private:
    std::map<std::string, std::string, std::less<>> entries_;
};

// Simple lowercase mapping code point by code point; bytes that are not well-formed UTF-8
// stay as they are.
std::string lowerKey(std::string_view key);

// Where a comment structure is read from: exact reads and skips, each failing as a short
// read where the data ends.
class CommentSource {
  public:
    virtual Status read(void* out, size_t n) = 0;
    virtual Status skip(uint64_t n) = 0;
    // Fails as short at once when fewer than n bytes remain, where that is known cheaply;
    // it is asked before a value of n bytes is held.
    virtual Status require(uint64_t n) = 0;
    // Hands the next n bytes to `take` in pieces, failing as read would; a source that
    // holds them already hands them out where they lie, without a copy.
    virtual Status readPieces(uint64_t n, const std::function<void(std::string_view)>& take);

  protected:
    ~CommentSource() = default;
};

// Reads one comment structure from the source into comments: the vendor text (passed
// over), the count and the comments, all lengths little-endian. The framing bit of Vorbis
// streams is not read. A comment without "=" is passed over. Only values with a key that
// gives a value are held; a metadata_block_picture value is checked as it is read. Fails on
// a short read and when the last metadata_block_picture value is not Base64 (the picture
// it decodes to may be damaged: that does not spoil the tags).
Status parseCommentList(CommentSource& source, CommentMap& comments);
// The same from the stream's position.
Status parseCommentList(ByteStream& stream, CommentMap& comments);

}  // namespace shelver::metadata
