// Ogg pages (RFC 3533) read one by one with their checksums checked, the packets of each
// logical stream followed across them, and a chosen packet's bytes read as a stream.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "metadata/stream.h"
#include "metadata/vorbis_comments.h"

namespace shelver::metadata {

// A real file interleaves a handful of logical streams; this bounds the table of
// unfinished packets that a hostile file can make grow.
inline constexpr size_t kMaxUnfinishedPackets = 64;

// Where a packet begins: the page that holds its first byte and the segment there.
struct OggPacketStart {
    uint64_t pageOffset = 0;
    size_t segment = 0;
    uint32_t serial = 0;
    size_t prefix = 0;  // the length of the wanted prefix it begins with
};

// Finds, in the order in which they are finished, the packets that begin with one of the
// wanted prefixes. No packet is kept: only a prefix's worth of each unfinished one, so a
// packet of any size costs the same memory.
//
// The first wanted packet to begin is also followed as it goes by: the reader is then the
// source of that packet's bytes behind its prefix, reading pages as they are asked for, so
// that the packet is read once. Its end is a short read. The bytes stop (interrupted()) when
// it cannot be the first wanted packet to be finished after all: another one finishes
// first, a fresh packet drops it, or the file ends before it does; next() then tells which
// packet is, to be read again from its pages.
class OggPacketReader final : public CommentSource {
  public:
    // The prefixes must outlive the reader.
    OggPacketReader(ByteStream& stream, std::span<const std::string_view> wanted);

    // The start of the next finished wanted packet; nullopt when the file ends at a page
    // boundary. Fails on a page cut short, a wrong capture pattern or checksum, a continued
    // packet without its beginning, or the limit above.
    Result<std::optional<OggPacketStart>> next();

    // Reads pages until a wanted packet begins (following()) or the file ends. Fails as
    // next() does.
    Status startFollowing();
    bool following() const { return followId_ != 0 && !interrupted(); }
    bool interrupted() const { return interrupted_; }
    // Whether the followed bytes stopped at a page that could not be read: that failure is
    // the read's.
    bool failed() const { return failed_; }
    // Reads on to the end of the followed packet.
    Status finishFollowed();

    Status read(void* out, size_t n) override;
    Status skip(uint64_t n) override;
    Status require(uint64_t) override { return {}; }
    Status readPieces(uint64_t n, const std::function<void(std::string_view)>& take) override;

  private:
    struct Unfinished {
        std::string kept;    // the packet's first bytes, up to the longest prefix
        bool wanted = true;  // false once its first bytes rule every prefix out
        size_t whole = 0;    // the wanted prefix its first bytes begin with; none: the count
        uint64_t id = 0;     // in the order the packets begin
        OggPacketStart start;
    };

    Result<bool> readPage();  // false at the end of the file
    Status assemble();
    void append(Unfinished& packet, std::span<const uint8_t> bytes);
    // The index of the first wanted prefix that `seen` begins with; the count when none.
    size_t wholePrefixOf(std::string_view seen) const;
    // The next page for the followed packet; fails short when the packet has ended.
    Status advance();
    Status pass(uint8_t* out, uint64_t n);

    ByteStream& stream_;
    std::span<const std::string_view> wanted_;
    size_t longestPrefix_ = 0;

    // The current page.
    uint64_t pageOffset_ = 0;
    std::array<uint8_t, 27> header_{};
    std::array<uint8_t, 255> lacing_{};
    size_t segments_ = 0;
    // Room for the largest body (255 segments of 255 bytes), taken at the first page and
    // never zeroed: every byte looked at has been read into it.
    std::unique_ptr<uint8_t[]> body_;
    size_t bodySize_ = 0;
    std::span<const uint8_t> body() const { return {body_.get(), bodySize_}; }

    std::map<uint32_t, Unfinished> unfinished_;  // by serial number
    std::vector<OggPacketStart> ready_;          // finished wanted packets, oldest first
    size_t nextReady_ = 0;
    uint64_t nextId_ = 1;

    // The followed packet: its bytes on the current page not yet handed out.
    uint64_t followId_ = 0;  // 0 before one is followed
    size_t runAt_ = 0;
    size_t runLeft_ = 0;
    bool followEnded_ = false;
    bool interrupted_ = false;
    bool failed_ = false;
};

// The bytes of one packet that the reader above found, read afresh from its pages as a
// stream; its end is a short read. The pages were checked when the packet was found.
class OggPacketBytes final : public CommentSource {
  public:
    OggPacketBytes(ByteStream& stream, const OggPacketStart& start);

    Status read(void* out, size_t n) override;
    Status skip(uint64_t n) override;
    Status require(uint64_t) override { return {}; }

  private:
    // Moves to the packet's bytes on its next page; fails short when it has ended.
    Status nextPiece();
    Status pass(uint8_t* out, uint64_t n);

    ByteStream& stream_;
    OggPacketStart start_;
    bool begun_ = false;
    bool ended_ = false;      // the packet's last segment has been reached
    uint64_t pieceLeft_ = 0;  // of the packet's bytes on the current page
};

}  // namespace shelver::metadata
