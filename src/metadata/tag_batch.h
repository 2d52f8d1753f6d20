// The tags of files by path: one file, or many with their reads overlapped.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "metadata/track_tags.h"

namespace shelver::metadata {

// Opens the file without blocking (a FIFO or device does not hang the run) and reads its
// tags. A failure is "tags not readable", with a reason for diagnosis only.
Result<TrackTags> readTagsOfFile(const std::string& path);

// At most this many files are read at a time.
inline constexpr size_t kReadsInFlight = 16;

// readTagsOfFile for every path, in the order given, with up to kReadsInFlight reads in
// flight on a small pool of threads: on a cold cache the waits for the disk overlap. Each
// result depends on its file alone, so the results are those of reading one file after
// the other, whatever the timing. Memory is that of kReadsInFlight single reads at most,
// besides the results. When no thread can be started the files are read on this one; an
// exception (an allocation that failed) reaches the caller after every thread has ended.
std::vector<Result<TrackTags>> readTagsOfFiles(const std::vector<std::string>& paths);

}  // namespace shelver::metadata
