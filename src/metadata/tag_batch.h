// The tags of files by path: one file, or many with their reads overlapped.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/directory_handle.h"
#include "base/error.h"
#include "metadata/track_tags.h"

namespace shelver::metadata {

// Opens the file without blocking (a FIFO or device does not hang the run) and reads its
// tags. A failure is "tags not readable", with a reason for diagnosis only.
Result<TrackTags> readTagsOfFile(const std::string& path);
// The same, the file opened through `opener` (an open download's descriptor).
Result<TrackTags> readTagsOfFile(const std::string& path, const EntryOpener& opener);

// At most this many files are read at a time.
inline constexpr size_t kReadsInFlight = 16;

// When the reads of a batch move from this thread alone onto the reader pool. Warm reads
// of a small album take a few microseconds each, less than starting or waking threads;
// the pool pays for many files, or once the disk is being waited for.
struct PoolPolicy {
    // More files than this left to read: the pool takes them.
    size_t manyFiles = 64;
    // A read that took longer than this came from the disk: the pool takes the rest.
    std::chrono::microseconds slowRead{200};
};

// readTagsOfFile for every path, handed out one at a time in the order given, so that the
// caller works on each result while the files after it are read. The first files are read
// on this thread; the rest go to a pool of kReadsInFlight - 1 threads as the policy says
// (this thread reading beside them whenever the result it asks for is not taken yet): while
// the reads come back fast, one thread for each processor beside this one's, and all of
// them once a read comes from the disk, so that on a cold cache the waits overlap. The pool is
// started at the first batch that needs it and serves every later one, so a run over many downloads
// starts its threads once. Each result depends on its file alone, so the results are those of
// reading one file after the other, whatever the timing. Memory is that of kReadsInFlight single
// reads at most, besides the results not handed out yet. When no thread can be started the
// files are read on this one; an exception (an allocation that failed) reaches the caller,
// at the result it asks for then, after every reader has left the batch.
class TagReads {
  public:
    // `paths` is read from until the reads are gone.
    explicit TagReads(const std::vector<std::string>& paths, const PoolPolicy& policy = {});
    // Each file opened through `opener`.
    TagReads(const std::vector<std::string>& paths, const EntryOpener& opener,
             const PoolPolicy& policy = {});
    TagReads(const TagReads&) = delete;
    TagReads& operator=(const TagReads&) = delete;
    // Stops the reads not begun and waits for those under way.
    ~TagReads();

    size_t size() const;
    // The next path's tags; called at most size() times. Waits for its read, or reads it.
    Result<TrackTags> next();

  private:
    struct Reads;
    std::unique_ptr<Reads> reads_;
};

// Every result of TagReads at once.
std::vector<Result<TrackTags>> readTagsOfFiles(const std::vector<std::string>& paths);
std::vector<Result<TrackTags>> readTagsOfFiles(const std::vector<std::string>& paths,
                                               const PoolPolicy& policy);
// The same, each file opened through `opener`.
std::vector<Result<TrackTags>> readTagsOfFiles(const std::vector<std::string>& paths,
                                               const EntryOpener& opener);

}  // namespace shelver::metadata
