#include "metadata/id3_frame_source.h"

#include <algorithm>
#include <array>

namespace shelver::metadata {

Status FrameSource::read(void* out, size_t n) {
    auto* dst = static_cast<char*>(out);
    switch (unsync_) {
        case Unsynchronisation::kNone:
            TRY(stream_.readExact(dst, n));
            used_ += n;
            return {};
        case Unsynchronisation::kWholeTag: {
            // Reversal only shrinks, so the bytes still missing are a lower bound on the
            // stored bytes to read: reading exactly that many never reads past the frame.
            size_t produced = 0;
            while (produced < n) {
                const size_t want = n - produced;
                TRY(stream_.readExact(dst + produced, want));
                used_ += want;
                size_t kept = produced;
                for (size_t i = produced; i < produced + want; ++i) {
                    const char b = dst[i];
                    const bool dropped = afterFF_ && b == '\0';
                    afterFF_ = static_cast<unsigned char>(b) == 0xFF;
                    if (!dropped) dst[kept++] = b;
                }
                produced = kept;
            }
            return {};
        }
    }
    return {};
}

Result<std::string> FrameSource::readContent(uint64_t n) {
    switch (unsync_) {
        case Unsynchronisation::kNone: {
            std::string content = TRY(readBounded(stream_, n));
            used_ += n;
            return content;
        }
        case Unsynchronisation::kWholeTag: {
            // Reversal only shrinks: fewer than n stored bytes cannot give n.
            TRY(requireAvailable(stream_, n));
            std::string content;
            constexpr uint64_t kPiece = 1 << 20;
            while (content.size() < n) {
                const size_t old = content.size();
                const size_t piece = static_cast<size_t>(std::min(kPiece, n - old));
                content.resize(old + piece);
                TRY(read(content.data() + old, piece));
            }
            return content;
        }
    }
    return fail("unknown unsynchronisation");
}

Status FrameSource::skip(uint64_t n) {
    switch (unsync_) {
        case Unsynchronisation::kNone:
            TRY(stream_.skipOwed(n));
            used_ += n;
            return {};
        case Unsynchronisation::kWholeTag: {
            // Reversal only shrinks: fewer than n stored bytes cannot give n.
            TRY(requireAvailable(stream_, n));
            std::array<char, 4096> scratch;
            for (uint64_t left = n; left > 0;) {
                const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, scratch.size()));
                TRY(read(scratch.data(), piece));
                left -= piece;
            }
            return {};
        }
    }
    return {};
}

}  // namespace shelver::metadata
