// Files crossing to another file system, copied one after another and synced together: each
// copy is synced on a thread of its own while the next one is copied, so the copying never
// waits for the disk until the batch outgrows its bounds or ends.
#pragma once

#include <sys/types.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/sys.h"
#include "base/termination.h"
#include "placement/move.h"
#include "placement/temporaries.h"

namespace shelver::placement {

class Syncer;
class Remover;

class CrossingBatch {
  public:
    // Bounds on what waits unplaced: the descriptors held open (two per copy, its lock and
    // its source) and the bytes copied twice, which a destination on the download's own
    // disk (a bind mount) must find room for.
    static constexpr size_t kMaxFiles = 64;
    static constexpr off_t kMaxBytes = off_t{256} << 20;

    CrossingBatch();
    ~CrossingBatch();
    CrossingBatch(const CrossingBatch&) = delete;
    CrossingBatch& operator=(const CrossingBatch&) = delete;

    // Nothing waits: no copy, and no source of a placed one being removed.
    bool empty() const { return pending_.empty() && !removing_; }
    size_t size() const { return pending_.size(); }

    // Copies `source` (open as `in`, `st` its status) under a hidden temporary beside
    // `destination`, with the creation mode and the source's times, and hands it to be
    // synced; `in` is kept until the copy is placed. Nothing has its real name yet; on
    // failure nothing of this copy is left.
    Status add(UniqueFd in, const struct stat& st, const EntryAt& source,
               const std::string& destination, const CreationModes& modes);

    // Syncs every copy, then in order gives each its real name, syncs the directories they
    // are in and removes each source. Stops at the first failure, whose error it returns:
    // the copies before it are placed and their sources gone, it and those after it are
    // discarded and their sources stay. `placed` counts the moves made whole. A stop signal
    // noted before the syncs discards them all. The sources an earlier makeRoom left being
    // removed come first, and so does their failure.
    Status settle(const CreationModes& modes, size_t& placed);

    // Makes room for one more copy, of `bytes`, within the bounds: as settle, for the oldest
    // copies only, at least as many as the room needs and every one synced already; the
    // later ones keep waiting. Their sources are removed while the next files are copied:
    // those moves count in `placed` (and a failed removal is returned) at the next
    // makeRoom or settle, which waits for them before it places anything. On failure the
    // whole batch is settled or discarded as by settle.
    Status makeRoom(off_t bytes, const CreationModes& modes, size_t& placed);

    // Removes every temporary; every source not yet being removed stays.
    void discard();

  private:
    // Settles the `count` oldest copies; the rest wait on, unless this fails. Unless `last`,
    // their sources are left being removed.
    Status settleOldest(size_t count, const CreationModes& modes, size_t& placed, bool last);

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
    std::deque<Pending> pending_;  // oldest first
    off_t bytes_ = 0;
    bool removing_ = false;  // sources handed to the remover since the last settle
    // After pending_, so that it stops (and lets go of their descriptors) before they close.
    std::unique_ptr<Syncer> syncer_;
    std::unique_ptr<Remover> remover_;
};

}  // namespace shelver::placement
