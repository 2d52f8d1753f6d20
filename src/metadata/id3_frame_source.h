// The frame area of an ID3v2 tag as the frames see it, with unsynchronisation undone.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "metadata/stream.h"

namespace shelver::metadata {

enum class Unsynchronisation { kNone, kWholeTag };

// Reads the frame area from the stream's position on. With unsynchronisation
// every 0x00 that directly follows a 0xFF is dropped; the area's extent is
// counted in stored bytes either way.
class FrameSource {
  public:
    FrameSource(ByteStream& stream, Unsynchronisation unsync) : stream_(stream), unsync_(unsync) {}

    Status read(void* out, size_t n);
    // A frame content of n bytes after reversal, read with the same memory
    // bound as readBounded.
    Result<std::string> readContent(uint64_t n);
    // Passes over n bytes after reversal, failing where reading them would. Without
    // unsynchronisation this seeks; with it the stored bytes must be looked at to count.
    Status skip(uint64_t n);

    // Bytes the stream's buffer holds from the position on: a read of that many (fewer with
    // unsynchronisation undone) reaches no further into the file.
    size_t buffered() const { return stream_.buffered(); }

    // Stored bytes taken from the stream so far.
    uint64_t used() const { return used_; }

  private:
    ByteStream& stream_;
    Unsynchronisation unsync_;
    uint64_t used_ = 0;
    bool afterFF_ = false;
};

}  // namespace shelver::metadata
