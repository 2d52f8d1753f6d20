// Ogg pages (RFC 3533) read one by one with their checksums checked, and the packets of
// each logical stream assembled from them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "metadata/stream.h"

namespace shelver::metadata {

// A real file interleaves a handful of logical streams; this bounds the table of
// unfinished packets that a hostile file can make grow.
inline constexpr size_t kMaxUnfinishedPackets = 64;
// Far above any comment header, cover art included; bounds the memory that a packet which
// never ends can take.
inline constexpr size_t kMaxWantedPacketBytes = 64 * 1024 * 1024;

// Hands out, in the order in which they are finished, the packets that begin with one of the
// wanted prefixes; every other packet is passed over without being kept. Only a prefix's
// worth of each other packet is held while it is unfinished.
class OggPacketReader {
  public:
    // The prefixes must outlive the reader.
    OggPacketReader(ByteStream& stream, std::span<const std::string_view> wanted);

    // The next wanted packet, whole; nullopt when the file ends at a page boundary. Fails on
    // a page cut short, a wrong capture pattern or checksum, a continued packet without its
    // beginning, or a limit above.
    Result<std::optional<std::string>> next();

  private:
    struct Unfinished {
        std::string kept;    // the packet so far, while it may still be a wanted one
        bool wanted = true;  // false once its first bytes rule every prefix out
    };

    Result<bool> readPage();  // false at the end of the file
    Status assemble();
    void append(Unfinished& packet, std::span<const uint8_t> bytes);
    Status checkLimit(size_t more) const;

    ByteStream& stream_;
    std::span<const std::string_view> wanted_;
    size_t longestPrefix_ = 0;

    // The current page.
    std::array<uint8_t, 27> header_{};
    std::array<uint8_t, 255> lacing_{};
    size_t segments_ = 0;
    std::vector<uint8_t> body_;

    std::map<uint32_t, Unfinished> unfinished_;  // by serial number
    size_t keptBytes_ = 0;                       // in unfinished_ and ready_
    std::vector<std::string> ready_;             // finished wanted packets, oldest first
    size_t nextReady_ = 0;
};

}  // namespace shelver::metadata
