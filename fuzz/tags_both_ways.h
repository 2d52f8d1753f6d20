// Reads the tags of one input both from memory and through a file descriptor and stops
// the run when the two differ: the file path goes through the read-ahead buffer and the
// end-of-file bookkeeping that memory never needs.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <span>

#include "metadata/stream.h"
#include "metadata/tag_reading.h"

namespace shelver::fuzzing {

inline void readTagsBothWays(std::span<const std::byte> data) {
    using namespace shelver::metadata;
    ByteStream memory = ByteStream::overMemory(data);
    const Result<TrackTags> fromMemory = readTrackTags(memory);

    static const int fd = memfd_create("tags", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0) return;
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = pwrite(fd, data.data() + done, data.size() - done, off_t(done));
        if (n <= 0) return;
        done += size_t(n);
    }
    ByteStream file = ByteStream::overFile(fd);
    const Result<TrackTags> fromFile = readTrackTags(file);
    const bool same = fromMemory.has_value() == fromFile.has_value() &&
                      (fromMemory ? *fromMemory == *fromFile
                                  : fromMemory.error().message == fromFile.error().message);
    if (!same) std::abort();
}

}  // namespace shelver::fuzzing
