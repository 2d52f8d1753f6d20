#include "metadata/ogg_packets.h"

#include <algorithm>
#include <cstring>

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

uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

OggPacketReader::OggPacketReader(ByteStream& stream, std::span<const std::string_view> wanted)
    : stream_(stream), wanted_(wanted) {
    for (std::string_view w : wanted_) longestPrefix_ = std::max(longestPrefix_, w.size());
}

Result<std::optional<std::string>> OggPacketReader::next() {
    while (nextReady_ == ready_.size()) {
        ready_.clear();
        nextReady_ = 0;
        if (!TRY(readPage())) return std::optional<std::string>{};
        TRY(assemble());
    }
    std::string packet = std::move(ready_[nextReady_++]);
    keptBytes_ -= packet.size();
    return std::optional<std::string>{std::move(packet)};
}

Result<bool> OggPacketReader::readPage() {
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
    body_.resize(bodySize);
    if (!stream_.readExact(body_.data(), bodySize)) return fail("Ogg page cut short");

    const uint32_t stored = le32(header_.data() + kChecksumAt);
    std::fill_n(header_.begin() + kChecksumAt, 4, uint8_t{0});
    uint32_t crc = oggCrc(0, header_);
    crc = oggCrc(crc, std::span(lacing_).first(segments_));
    crc = oggCrc(crc, body_);
    if (crc != stored) return fail("Ogg page checksum mismatch");
    return true;
}

Status OggPacketReader::checkLimit(size_t more) const {
    if (more > kMaxWantedPacketBytes - keptBytes_) return fail("Ogg packet too large");
    return {};
}

void OggPacketReader::append(Unfinished& packet, std::span<const uint8_t> bytes) {
    if (!packet.wanted) return;
    const size_t before = packet.kept.size();
    packet.kept.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    keptBytes_ += bytes.size();
    // Still possibly wanted while some prefix agrees with every byte seen so far.
    const std::string_view seen = packet.kept;
    const bool possible = before >= longestPrefix_ || std::ranges::any_of(wanted_, [&](auto w) {
                              const size_t n = std::min(w.size(), seen.size());
                              return seen.substr(0, n) == w.substr(0, n);
                          });
    if (!possible) {
        keptBytes_ -= packet.kept.size();
        packet.kept = std::string();
        packet.wanted = false;
    }
}

Status OggPacketReader::assemble() {
    const uint32_t serial = le32(header_.data() + kSerialAt);
    const bool continued = (header_[kFlagsAt] & kContinuedPacket) != 0;
    std::optional<Unfinished> current;  // the packet that the next segment belongs to
    if (const auto it = unfinished_.find(serial); it != unfinished_.end()) {
        if (continued) {
            current = std::move(it->second);
        } else {
            keptBytes_ -= it->second.kept.size();  // a fresh packet drops the unfinished one
        }
        unfinished_.erase(it);
    } else if (continued) {
        return fail("continued Ogg packet without its beginning");
    }

    size_t offset = 0;
    for (size_t i = 0; i < segments_; ++i) {
        const size_t length = lacing_[i];
        if (!current) current.emplace();
        if (current->wanted) TRY(checkLimit(length));
        append(*current, std::span(body_).subspan(offset, length));
        offset += length;
        if (length == kFullSegment) continue;
        // The packet ends here; it is wanted when it begins with a whole prefix.
        const std::string_view seen = current->kept;
        const bool whole = current->wanted && std::ranges::any_of(wanted_, [&](auto w) {
                               return seen.starts_with(w);
                           });
        if (whole) {
            ready_.push_back(std::move(current->kept));
        } else {
            keptBytes_ -= current->kept.size();
        }
        current.reset();
    }
    if (current) {
        if (unfinished_.size() >= kMaxUnfinishedPackets) {
            return fail("too many unfinished Ogg packets");
        }
        unfinished_.emplace(serial, std::move(*current));
    }
    return {};
}

}  // namespace shelver::metadata
