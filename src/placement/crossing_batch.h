// Files crossing to another file system, copied one after another and synced together: each
// copy's writeback starts as soon as its bytes are written, and the first wait for the disk
// comes only once the last one is written.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/sys.h"
#include "base/termination.h"
#include "placement/move.h"
#include "placement/temporaries.h"

namespace shelver::placement {

class CrossingBatch {
  public:
    // Bounds on what waits unsynced: the descriptors held open (two per copy, its lock and
    // its source) and the bytes the page cache holds dirty for it.
    static constexpr size_t kMaxFiles = 64;
    static constexpr off_t kMaxBytes = off_t{256} << 20;

    bool empty() const { return pending_.empty(); }
    size_t size() const { return pending_.size(); }
    // Whether a copy of `bytes` more would take the batch past its bounds.
    bool wouldOverflow(off_t bytes) const;

    // Copies `source` (open as `in`, `st` its status) under a hidden temporary beside
    // `destination`, with the creation mode and the source's times, and starts its
    // writeback; `in` is kept until the copy is placed. Nothing has its real name yet; on
    // failure nothing of this copy is left.
    Status add(UniqueFd in, const struct stat& st, const EntryAt& source,
               const std::string& destination, const CreationModes& modes);

    // Syncs every copy, then in order gives each its real name, syncs the directories they
    // are in and removes each source. Stops at the first failure, whose error it returns:
    // the copies before it are placed and their sources gone, it and those after it are
    // discarded and their sources stay. `placed` counts the moves made whole. A stop signal
    // noted before the syncs discards them all.
    Status settle(const CreationModes& modes, size_t& placed);

    // Removes every temporary; every source stays.
    void discard();

  private:
    struct Pending {
        Temporary temp;
        EntryAt source;  // removed relative to the directory it is an entry of
        std::string destination;
        UniqueFd in;  // a placement that writes the file again reads it here, not by its name
        struct stat st;
    };
    // Open while copies wait, so that a stop signal leaves no temporary behind: the run ends
    // only once they are gone (or placed).
    std::optional<CleanupSection> section_;
    std::vector<Pending> pending_;
    off_t bytes_ = 0;
};

}  // namespace shelver::placement
