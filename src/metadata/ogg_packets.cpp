#include "metadata/ogg_packets.h"

#include <algorithm>
#include <cstring>

#include "metadata/byte_order.h"
#include "metadata/ogg_crc.h"

namespace shelver::metadata {

namespace {

constexpr size_t kHeaderSize = 27;
constexpr std::string_view kCapturePattern = "OggS";
constexpr uint8_t kContinuedPacket = 0x01;  // header type flag
constexpr size_t kFlagsAt = 5;
constexpr size_t kSerialAt = 14;
constexpr size_t kChecksumAt = 22;
constexpr size_t kSegmentCountAt = 26;
constexpr uint8_t kFullSegment = 255;  // a lacing value that does not end its packet

}  // namespace

OggPacketReader::OggPacketReader(ByteStream& stream, std::span<const std::string_view> wanted)
    : stream_(stream), wanted_(wanted) {
    for (std::string_view w : wanted_) longestPrefix_ = std::max(longestPrefix_, w.size());
}

// One page can finish several wanted packets or none, so the loop reads on until the queue holds
// one. Packets queued while one was being followed come out before another page is read.
Result<std::optional<OggPacketStart>> OggPacketReader::next() {
    while (nextReady_ == ready_.size()) {
        ready_.clear();
        nextReady_ = 0;
        if (!TRY(readPage())) return std::optional<OggPacketStart>{};
        TRY(assemble());
    }
    return std::optional<OggPacketStart>{ready_[nextReady_++]};
}

Result<bool> OggPacketReader::readPage() {
    pageOffset_ = stream_.position();
    const size_t got = TRY(stream_.readAtMost(header_.data(), kHeaderSize));
    if (got == 0) return false;
    if (got < kHeaderSize) return fail("Ogg page cut short");
    if (std::memcmp(header_.data(), kCapturePattern.data(), kCapturePattern.size()) != 0) {
        return fail("Ogg page without its capture pattern");
    }
    segments_ = header_[kSegmentCountAt];
    if (!stream_.readExact(lacing_.data(), segments_)) return fail("Ogg page cut short");
    size_t bodySize = 0;
    for (size_t i = 0; i < segments_; ++i) bodySize += lacing_[i];
    if (!body_) body_.reset(new uint8_t[255 * 255]);
    bodySize_ = 0;
    if (!stream_.readExact(body_.get(), bodySize)) return fail("Ogg page cut short");
    bodySize_ = bodySize;

    const uint32_t stored = loadLittleEndian32(header_.data() + kChecksumAt);
    std::fill_n(header_.begin() + kChecksumAt, 4, uint8_t{0});
    uint32_t crc = oggCrc(0, header_);
    crc = oggCrc(crc, std::span(lacing_).first(segments_));
    crc = oggCrc(crc, body());
    if (crc != stored) return fail("Ogg page checksum mismatch");
    return true;
}

size_t OggPacketReader::wholePrefixOf(std::string_view seen) const {
    const auto whole = std::ranges::find_if(wanted_, [&](auto w) { return seen.starts_with(w); });
    return static_cast<size_t>(whole - wanted_.begin());
}

// The first bytes decide the prefix: once they are kept (or rule every prefix out), the
// packet's later segments, most of a picture, cost no comparison.
void OggPacketReader::append(Unfinished& packet, std::span<const uint8_t> bytes) {
    if (!packet.wanted || packet.kept.size() >= longestPrefix_) return;
    const size_t take = std::min(bytes.size(), longestPrefix_ - packet.kept.size());
    packet.kept.append(reinterpret_cast<const char*>(bytes.data()), take);
    // Still possibly wanted while some prefix agrees with every byte seen so far.
    const std::string_view seen = packet.kept;
    packet.wanted = std::ranges::any_of(wanted_, [&](auto w) {
        const size_t n = std::min(w.size(), seen.size());
        return seen.substr(0, n) == w.substr(0, n);
    });
    packet.whole = wholePrefixOf(seen);
}

Status OggPacketReader::assemble() {
    const uint32_t serial = loadLittleEndian32(header_.data() + kSerialAt);
    const bool continued = (header_[kFlagsAt] & kContinuedPacket) != 0;
    std::optional<Unfinished> current;  // the packet that the next segment belongs to
    if (const auto it = unfinished_.find(serial); it != unfinished_.end()) {
        if (continued) {
            current = std::move(it->second);
        } else if (it->second.id == followId_ && !followEnded_) {
            interrupted_ = true;  // a fresh packet drops the unfinished one
        }
        unfinished_.erase(it);
    } else if (continued) {
        return fail("continued Ogg packet without its beginning");
    }

    runLeft_ = 0;
    size_t offset = 0;
    for (size_t i = 0; i < segments_; ++i) {
        // Inside a packet whose first bytes are judged, a run of full segments (most of a
        // picture) moves nothing but the offset and the followed bytes: taken at once.
        if (current && lacing_[i] == kFullSegment &&
            (!current->wanted || current->kept.size() >= longestPrefix_)) {
            size_t end = i + 1;
            while (end < segments_ && lacing_[end] == kFullSegment) ++end;
            const size_t bytes = (end - i) * kFullSegment;
            if (current->id == followId_ && !interrupted_) {
                if (runLeft_ == 0) runAt_ = offset;
                runLeft_ += bytes;
            }
            offset += bytes;
            i = end - 1;
            continue;
        }
        const size_t length = lacing_[i];
        bool first = false;
        if (!current) {
            current.emplace();
            current->id = nextId_++;
            current->start = OggPacketStart{pageOffset_, i, serial, 0};
            current->whole = wholePrefixOf({});
            first = true;
        }
        append(*current, body().subspan(offset, length));
        const auto whole = wanted_.begin() + static_cast<ptrdiff_t>(current->whole);
        // A first segment shorter than a prefix ends its packet, so a packet's first
        // segment always tells whether it is wanted.
        if (first && followId_ == 0 && current->wanted && whole != wanted_.end()) {
            followId_ = current->id;
            runAt_ = offset + whole->size();
            runLeft_ = length - whole->size();
        } else if (current->id == followId_ && !interrupted_) {
            if (runLeft_ == 0) runAt_ = offset;
            runLeft_ += length;
        }
        offset += length;
        if (length == kFullSegment) continue;
        // The packet ends here; it is wanted when it begins with a whole prefix.
        if (current->wanted && whole != wanted_.end()) {
            current->start.prefix = whole->size();
            ready_.push_back(current->start);
            if (current->id == followId_) {
                followEnded_ = true;
            } else if (followId_ != 0 && !followEnded_) {
                interrupted_ = true;  // finished before the followed one
            }
        }
        current.reset();
    }
    if (current) {
        if (unfinished_.size() >= kMaxUnfinishedPackets) {
            return fail("too many unfinished Ogg packets");
        }
        unfinished_.emplace(serial, std::move(*current));
    }
    if (interrupted_) runLeft_ = 0;
    return {};
}

Status OggPacketReader::startFollowing() {
    // The end of the file is not a failure: followId_ stays 0 and following() tells the caller.
    while (followId_ == 0) {
        if (!TRY(readPage())) return {};
        TRY(assemble());
    }
    return {};
}

Status OggPacketReader::advance() {
    if (followEnded_ || interrupted_) return failShortRead();
    // No TRY here: a page error must set failed_ before it is returned, which tells it apart from
    // the short read of a packet that ended or was interrupted.
    Result<bool> page = readPage();
    if (page && !*page) {
        interrupted_ = true;  // the file ends before the packet does
        return failShortRead();
    }
    Status assembled = page ? assemble() : Status(std::unexpected(page.error()));
    if (!assembled) failed_ = true;
    return assembled;
}

// Hands out the next n bytes of the followed packet to out, or passes over them when out is
// null.
Status OggPacketReader::pass(uint8_t* out, uint64_t n) {
    while (n > 0) {
        if (runLeft_ == 0) {
            TRY(advance());
            continue;
        }
        const size_t take = static_cast<size_t>(std::min<uint64_t>(n, runLeft_));
        if (out != nullptr) {
            std::memcpy(out, body_.get() + runAt_, take);
            out += take;
        }
        n -= take;
        runAt_ += take;
        runLeft_ -= take;
    }
    return {};
}

// As pass, the pieces handed out where they lie on the page.
Status OggPacketReader::readPieces(uint64_t n, const std::function<void(std::string_view)>& take) {
    while (n > 0) {
        if (runLeft_ == 0) {
            TRY(advance());
            continue;
        }
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(n, runLeft_));
        take(std::string_view(reinterpret_cast<const char*>(body_.get()) + runAt_, piece));
        n -= piece;
        runAt_ += piece;
        runLeft_ -= piece;
    }
    return {};
}

Status OggPacketReader::read(void* out, size_t n) {
    return pass(static_cast<uint8_t*>(out), n);
}

Status OggPacketReader::skip(uint64_t n) {
    return pass(nullptr, n);
}

Status OggPacketReader::finishFollowed() {
    while (!followEnded_ && !interrupted_) {
        // Gives up the bytes not yet handed out, since the next page overwrites body_.
        runLeft_ = 0;
        if (!TRY(readPage())) {
            interrupted_ = true;
            break;
        }
        TRY(assemble());
    }
    return {};
}

OggPacketBytes::OggPacketBytes(ByteStream& stream, const OggPacketStart& start)
    : stream_(stream), start_(start) {}

// Relies on stream_ standing at the end of the last page used. That holds because a packet that
// goes on fills its page to the last segment, and pass takes that whole piece before it asks for
// another.
Status OggPacketBytes::nextPiece() {
    if (ended_) return failShortRead();
    std::array<uint8_t, kHeaderSize> header{};
    std::array<uint8_t, 255> lacing{};
    // The packet's first page, then the next pages of its stream: those of other streams
    // are passed over.
    if (!begun_) TRY(stream_.seekTo(start_.pageOffset));
    for (;;) {
        TRY(stream_.readExact(header.data(), header.size()));
        const size_t segments = header[kSegmentCountAt];
        TRY(stream_.readExact(lacing.data(), segments));
        uint64_t skipBefore = 0;
        uint64_t bodySize = 0;
        for (size_t i = 0; i < segments; ++i) bodySize += lacing[i];
        if (loadLittleEndian32(header.data() + kSerialAt) != start_.serial) {
            TRY(stream_.skip(static_cast<int64_t>(bodySize)));
            continue;
        }
        size_t first = 0;
        if (!begun_) {
            first = start_.segment;
            for (size_t i = 0; i < first; ++i) skipBefore += lacing[i];
            begun_ = true;
        }
        pieceLeft_ = 0;
        // With start segment 2 and lacing 30, 40, 255, 10, 50, skipBefore is 70 and pieceLeft_
        // becomes 265, as the 10 ends the packet.
        for (size_t i = first; i < segments; ++i) {
            pieceLeft_ += lacing[i];
            if (lacing[i] != kFullSegment) {
                ended_ = true;
                break;
            }
        }
        TRY(stream_.skip(static_cast<int64_t>(skipBefore)));
        return {};
    }
}

// Starts at the packet's first byte, prefix included, unlike the reader above, whose bytes begin
// behind it.
Status OggPacketBytes::pass(uint8_t* out, uint64_t n) {
    while (n > 0) {
        if (pieceLeft_ == 0) {
            TRY(nextPiece());
            continue;
        }
        const uint64_t take = std::min(n, pieceLeft_);
        if (out != nullptr) {
            TRY(stream_.readExact(out, static_cast<size_t>(take)));
            out += take;
        } else {
            TRY(stream_.skip(static_cast<int64_t>(take)));
        }
        n -= take;
        pieceLeft_ -= take;
    }
    return {};
}

Status OggPacketBytes::read(void* out, size_t n) {
    return pass(static_cast<uint8_t*>(out), n);
}

Status OggPacketBytes::skip(uint64_t n) {
    return pass(nullptr, n);
}

}  // namespace shelver::metadata
