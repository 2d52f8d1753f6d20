#include "metadata/id3_frame_source.h"

#include <algorithm>

namespace shelver::metadata {

Result<char> FrameSource::nextByte() {
    for (;;) {
        char b = 0;
        TRY(stream_.readExact(&b, 1));
        ++used_;
        const bool dropped = afterFF_ && b == '\0';
        afterFF_ = static_cast<unsigned char>(b) == 0xFF;
        if (!dropped) return b;
    }
}

Status FrameSource::read(void* out, size_t n) {
    switch (unsync_) {
        case Unsynchronisation::kNone:
            TRY(stream_.readExact(out, n));
            used_ += n;
            return {};
        case Unsynchronisation::kWholeTag:
            for (size_t i = 0; i < n; ++i) static_cast<char*>(out)[i] = TRY(nextByte());
            return {};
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
            // Reversal only shrinks, so the stored bytes must be at least n.
            const uint64_t total = TRY(stream_.size());
            const uint64_t pos = stream_.position();
            if (pos > total || total - pos < n) return fail(std::string(kShortRead));
            std::string content;
            content.reserve(static_cast<size_t>(std::min(n, kReadBoundedOneShot)));
            while (content.size() < n) content += TRY(nextByte());
            return content;
        }
    }
    return fail("unknown unsynchronisation");
}

}  // namespace shelver::metadata
