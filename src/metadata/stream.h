// A buffered, seekable byte stream over an open file (or a memory block) for the tag readers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace shelver::metadata {

// Reads go through a 4 KiB read-ahead buffer, so a header read is not a system
// call per field; larger reads go straight to the caller's memory. Seeks inside
// the buffer cost nothing; others move the file offset without reading.
class ByteStream {
  public:
    static constexpr size_t kBufferSize = 4096;

    // Does not own fd; the caller closes it.
    static ByteStream overFile(int fd);
    // Reads from memory the caller keeps alive (fuzzing, tests).
    static ByteStream overMemory(std::span<const std::byte> data);

    // Reads exactly n bytes; fewer before the end of the file is a failure.
    Status readExact(void* out, size_t n);
    // Reads up to n bytes, fewer only at the end of the file; returns the count.
    Result<size_t> readAtMost(void* out, size_t n);

    // Moves the position; a position beyond the end is allowed (reads then find the end).
    Status skip(int64_t delta);  // relative to the current position; may be negative
    Status seekTo(uint64_t offset);
    // Moves to size - back; fails when that lies before the start.
    Status seekFromEnd(uint64_t back);

    uint64_t position() const { return position_; }
    // The file's size: known once a read has met the end, otherwise asked of the file once.
    Result<uint64_t> size();
    // Bytes from the position on that the read-ahead buffer already holds.
    size_t buffered() const;

    // Bytes fetched from the underlying file so far (what the readers touched).
    uint64_t bytesRead() const { return bytesFetched_; }
    // The file holds at least this many bytes, as its reads so far have shown.
    uint64_t reach() const { return reach_; }
    // Reads and status calls made on the file so far.
    uint32_t fileCalls() const { return fileCalls_; }

    // Leaves the places this stream jumped to in the file behind its first read as the guess
    // for the next file whose head is not in memory: the files of one download are alike
    // (one cover in every track), so such a file's read behind its picture is started
    // together with the read of its head rather than waited for after it.
    void rememberLayout() const;
    // Places started ahead in the page cache because the file's head was not in memory.
    uint32_t prefetches() const { return prefetches_; }

    // Passes over n bytes that must exist, as skipBounded does. On a file, when neither the
    // buffer nor an earlier read shows them, the check waits for the next read (which meets
    // the end if they are missing) or for settle(), so that a skip over a picture costs no
    // status call when a read behind it follows anyway.
    Status skipOwed(uint64_t n);
    // Fails as a short read when a skip passed over bytes the file does not hold; asks for
    // the file's size only when no read has shown them.
    Status settle();

  private:
    ByteStream() = default;
    Result<size_t> fetch(void* out, uint64_t offset, size_t n);
    Result<size_t> readFile(void* out, uint64_t offset, size_t n);

    int fd_ = -1;
    std::span<const std::byte> memory_;
    uint64_t position_ = 0;
    // The buffer holds the file's bytes [bufferStart_, bufferStart_ + bufferSize_). Left
    // uninitialised until read into: zeroing it would cost more than the read of a small tag.
    std::unique_ptr<std::byte[]> buffer_;
    size_t bufferSize_ = 0;
    uint64_t bufferStart_ = 0;
    uint64_t bytesFetched_ = 0;
    uint64_t knownSize_ = 0;
    bool sizeKnown_ = false;
    // The file holds at least this many bytes: a read came back with bytes up to there.
    uint64_t reach_ = 0;
    // The end of the bytes skipOwed passed over unchecked; 0 when none.
    uint64_t owed_ = 0;
    uint32_t fileCalls_ = 0;
    uint32_t prefetches_ = 0;
    // The file's reads that jumped, for rememberLayout: offset and length each.
    static constexpr size_t kLayoutPlaces = 4;
    std::array<std::pair<uint64_t, uint64_t>, kLayoutPlaces> layout_{};
    size_t places_ = 0;
    uint32_t reads_ = 0;
    uint64_t readEnd_ = 0;  // where the last read asked for ended
};

// Fewer bytes than asked for before the end of the file.
inline constexpr std::string_view kShortRead = "unexpected end of file";
inline std::unexpected<Error> failShortRead() {
    return fail(std::string(kShortRead), ErrorKind::kShortRead);
}

// Fails as a short read when fewer than n bytes remain from the position; what the buffer
// holds needs no look at the file's size.
Status requireAvailable(ByteStream& stream, uint64_t n);

// Passes over n bytes that are not needed, failing exactly where reading them would:
// when fewer than n bytes remain before the end of the file.
Status skipBounded(ByteStream& stream, uint64_t n);

// Reads exactly n bytes. Up to 10 MiB into one buffer of n bytes; above that in
// pieces into a growing buffer, so a length field larger than the file never
// reserves that much memory. A length beyond the end of the file fails at once,
// without reserving or reading anything.
inline constexpr uint64_t kReadBoundedOneShot = 10 * 1024 * 1024;
Result<std::string> readBounded(ByteStream& stream, uint64_t n);

}  // namespace shelver::metadata
