#include "metadata/stream.h"

#include <fcntl.h>
#include <sys/uio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include "base/sys.h"

namespace shelver::metadata {

ByteStream ByteStream::overFile(int fd) {
    ByteStream s;
    s.fd_ = fd;
    return s;
}

ByteStream ByteStream::overMemory(std::span<const std::byte> data) {
    ByteStream s;
    s.memory_ = data;
    return s;
}

Result<size_t> ByteStream::fetch(void* out, uint64_t offset, size_t n) {
    // No file reaches beyond the largest offset; a position past it is the end.
    constexpr uint64_t kMaxOffset = std::numeric_limits<off_t>::max();
    // Once the end is known nothing is asked for beyond it.
    const uint64_t end = sizeKnown_ ? std::min<uint64_t>(knownSize_, kMaxOffset) : kMaxOffset;
    if (offset >= end) return size_t{0};
    n = static_cast<size_t>(std::min<uint64_t>(n, end - offset));
    if (fd_ < 0) {
        if (offset >= memory_.size()) return size_t{0};
        const size_t got = std::min<uint64_t>(n, memory_.size() - offset);
        std::memcpy(out, memory_.data() + offset, got);
        bytesFetched_ += got;
        return got;
    }
    ++fileCalls_;
    const size_t done = TRY(readFile(out, offset, n));
    bytesFetched_ += done;
    if (done > 0) reach_ = std::max(reach_, offset + done);
    // A finished file is only read: a read that comes back short has met its end, which
    // spares asking the file for its size.
    if (done < n && !sizeKnown_) {
        knownSize_ = offset + done;
        sizeKnown_ = true;
    }
    // Bytes skipped over unchecked that lie beyond the end fail here, as the skip would have.
    if (sizeKnown_ && owed_ > knownSize_) return failShortRead();
    return done;
}

namespace {

constexpr uint64_t kPage = 4096;
// A remembered place is a run of pages: its first page and their count, in one word, so
// that reader threads may share the guess without a lock (a guess mixed from two files
// costs one read ahead that was not needed, nothing else).
constexpr unsigned kCountBits = 8;
constexpr uint64_t kMostPages = (uint64_t{1} << kCountBits) - 1;
std::array<std::atomic<uint64_t>, 4> rememberedPlaces{};
// Cleared for good once a file system refuses reads that must not wait.
std::atomic<bool> askWithoutWaiting{true};

// Reads what the page cache holds of [offset, offset + n) without waiting for the disk;
// nullopt when the first byte is not in memory or the question cannot be asked.
std::optional<size_t> readIfInMemory(int fd, void* out, size_t n, uint64_t offset) {
    if (!askWithoutWaiting.load(std::memory_order_relaxed)) return std::nullopt;
    iovec piece{out, n};
    for (;;) {
        const ssize_t r = ::preadv2(fd, &piece, 1, static_cast<off_t>(offset), RWF_NOWAIT);
        if (r >= 0) return static_cast<size_t>(r);
        if (errno == EINTR) continue;
        if (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS) {
            askWithoutWaiting.store(false, std::memory_order_relaxed);
        }
        return std::nullopt;
    }
}

}  // namespace

Result<size_t> ByteStream::readFile(void* out, uint64_t offset, size_t n) {
    const bool first = reads_++ == 0;
    const uint64_t previousEnd = readEnd_;
    readEnd_ = offset + n;
    if (!first) {
        // A read that goes on from the one before is the kernel's own read-ahead's business;
        // only a jump (over a picture, say) is worth starting early.
        if (offset != previousEnd && places_ < layout_.size()) layout_[places_++] = {offset, n};
        return readAt(fd_, out, n, offset, "");
    }
    // The first read decides whether the file is in memory. Asked of one page alone, a read
    // that does not wait comes back short only at the end of the file (a later page that is
    // not in memory cannot cut it), so its count means what a waiting read's would.
    if (offset / kPage == (offset + n - 1) / kPage) {
        if (const auto got = readIfInMemory(fd_, out, n, offset)) return *got;
    }
    // From the disk: the places the last file needed behind its head are asked for now, so
    // that their reads run beside this one.
    for (const auto& place : rememberedPlaces) {
        const uint64_t word = place.load(std::memory_order_relaxed);
        const uint64_t pages = word & kMostPages;
        if (pages == 0) continue;
        const uint64_t first = word >> kCountBits;
        if (::posix_fadvise(fd_, static_cast<off_t>(first * kPage),
                            static_cast<off_t>(pages * kPage), POSIX_FADV_WILLNEED) == 0) {
            ++prefetches_;
        }
    }
    return readAt(fd_, out, n, offset, "");
}

void ByteStream::rememberLayout() const {
    if (fd_ < 0) return;
    for (size_t i = 0; i < rememberedPlaces.size(); ++i) {
        uint64_t word = 0;
        if (i < places_) {
            const auto [offset, n] = layout_[i];
            const uint64_t first = offset / kPage;
            const uint64_t last = (offset + std::max<uint64_t>(n, 1) - 1) / kPage;
            word = first << kCountBits | std::min(last - first + 1, kMostPages);
        }
        rememberedPlaces[i].store(word, std::memory_order_relaxed);
    }
}

Result<size_t> ByteStream::readAtMost(void* out, size_t n) {
    auto* dst = static_cast<std::byte*>(out);
    size_t done = 0;
    while (done < n) {
        const uint64_t bufEnd = bufferStart_ + bufferSize_;
        if (position_ >= bufferStart_ && position_ < bufEnd) {
            const size_t avail = static_cast<size_t>(bufEnd - position_);
            const size_t take = std::min(avail, n - done);
            std::memcpy(dst + done, buffer_.get() + (position_ - bufferStart_), take);
            done += take;
            position_ += take;
            continue;
        }
        const size_t want = n - done;
        if (want >= kBufferSize || fd_ < 0) {
            // Large reads (and memory) bypass the buffer.
            const size_t got = TRY(fetch(dst + done, position_, want));
            done += got;
            position_ += got;
            break;
        }
        if (!buffer_) buffer_.reset(new std::byte[kBufferSize]);
        bufferSize_ = 0;
        const size_t got = TRY(fetch(buffer_.get(), position_, kBufferSize));
        bufferSize_ = got;
        bufferStart_ = position_;
        if (got == 0) break;
    }
    return done;
}

Status ByteStream::readExact(void* out, size_t n) {
    const size_t got = TRY(readAtMost(out, n));
    if (got != n) return failShortRead();
    return {};
}

size_t ByteStream::buffered() const {
    const uint64_t bufEnd = bufferStart_ + bufferSize_;
    if (position_ < bufferStart_ || position_ >= bufEnd) return 0;
    return static_cast<size_t>(bufEnd - position_);
}

Status ByteStream::skip(int64_t delta) {
    // Unsigned arithmetic: neither the negation of INT64_MIN nor a sum past
    // INT64_MAX may overflow.
    const uint64_t magnitude =
        delta < 0 ? 0 - static_cast<uint64_t>(delta) : static_cast<uint64_t>(delta);
    if (delta < 0) {
        if (magnitude > position_) return fail("seek before start");
        position_ -= magnitude;
    } else {
        if (magnitude > std::numeric_limits<uint64_t>::max() - position_)
            return fail("seek past any end");
        position_ += magnitude;
    }
    return {};
}

Status ByteStream::seekTo(uint64_t offset) {
    position_ = offset;
    return {};
}

Result<uint64_t> ByteStream::size() {
    if (fd_ < 0) return static_cast<uint64_t>(memory_.size());
    // The file is finished and only read, so one status call serves every reader.
    if (!sizeKnown_) {
        ++fileCalls_;
        knownSize_ = TRY(sizeOfOpenFile(fd_, ""));
        sizeKnown_ = true;
        reach_ = std::max(reach_, knownSize_);
    }
    if (owed_ > knownSize_) return failShortRead();
    return knownSize_;
}

Status ByteStream::skipOwed(uint64_t n) {
    const uint64_t end = position_ + n;
    if (fd_ < 0 || sizeKnown_ || n <= buffered() || end < position_) {
        return skipBounded(*this, n);
    }
    owed_ = std::max(owed_, end);
    position_ = end;
    return {};
}

Status ByteStream::settle() {
    if (owed_ > reach_) TRY(size());
    return {};
}

Status ByteStream::seekFromEnd(uint64_t back) {
    const uint64_t total = TRY(size());
    if (back > total) return fail("seek before start");
    position_ = total - back;
    return {};
}

Status requireAvailable(ByteStream& stream, uint64_t n) {
    if (n <= stream.buffered()) return {};
    if (stream.position() + n >= stream.position() && stream.position() + n <= stream.reach())
        return {};
    const uint64_t total = TRY(stream.size());
    if (stream.position() > total || total - stream.position() < n) return failShortRead();
    return {};
}

Status skipBounded(ByteStream& stream, uint64_t n) {
    TRY(requireAvailable(stream, n));
    return stream.seekTo(stream.position() + n);
}

Result<std::string> readBounded(ByteStream& stream, uint64_t n) {
    // A length the rest of the file cannot supply fails before any memory is
    // reserved for it; the file is not read.
    TRY(requireAvailable(stream, n));
    if (n <= kReadBoundedOneShot) {
        std::string out(static_cast<size_t>(n), '\0');
        TRY(stream.readExact(out.data(), out.size()));
        return out;
    }
    std::string out;
    constexpr size_t kPiece = 1 << 20;
    while (out.size() < n) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(kPiece, n - out.size()));
        const size_t old = out.size();
        out.resize(old + piece);
        const size_t got = TRY(stream.readAtMost(out.data() + old, piece));
        if (got != piece) return failShortRead();
    }
    return out;
}

}  // namespace shelver::metadata
