// A Mover that changes nothing: it records each move in an overlay the later steps see.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/sys.h"
#include "sorting/mover.h"

namespace shelver::sorting {

struct PlannedMove {
    std::string from;  // as the pass gave it
    std::string to;    // cleaned, as the real move would use it
    MoveReason reason;
    bool isDirectory;  // the source's own type
};

// Sees the file system as the real run would see it after the moves planned so
// far: planned sources are gone, planned destinations are taken (a planned
// directory with its contents). It refuses what the real move would refuse and
// that can be told without trying: an existing or already planned destination,
// a parent chain that holds something other than a directory, and an entry whose
// rename cannot work (across file systems, into itself, a name with a NUL byte) and that the
// copy cannot carry either.
// Failures only an attempt shows (permissions, a full disk, a rename refused
// between two mounts of one file system) are not foreseen.
class PlanMover final : public Mover {
  public:
    PlanMover();

    Result<std::vector<DirEntry>> list(const std::string& directory) override;
    Status move(const std::string& from, const std::string& to, MoveReason reason) override;
    Status removeDirectory(const std::string& directory) override;
    void pause() override;

    std::vector<PlannedMove> moves() const;
    // The move the run would stop at, if one fails; `attempted` when the real run
    // would try it (log its progress line, create parents) before it fails.
    struct FailedMove {
        PlannedMove move;
        bool attempted;
    };
    const std::optional<FailedMove>& failedMove() const { return failed_; }
    // The download directory the run would remove, if it gets that far.
    const std::optional<std::string>& removedDirectory() const { return removed_; }
    // The run found the directory not empty after the passes and would look again.
    bool paused() const { return paused_; }

  private:
    struct Move {
        PlannedMove planned;
        std::string fromKey;  // absolute and lexically clean
        std::string toKey;
    };

    std::string keyOf(const std::string& path) const;
    // Where the entry the planned state has at `key` lies on disk now; none when
    // the plan has moved it away.
    std::optional<std::string> whereNow(const std::string& key) const;
    // File status of what the planned state has at `path`, following links.
    std::optional<struct stat> statPlanned(const std::string& path) const;
    Status checkParents(const std::string& to) const;
    Status stop(PlannedMove move, bool attempted, Error error);
    // The device of the nearest directory above `to` that is on disk already.
    std::optional<dev_t> deviceAbove(const std::string& to) const;
    Status checkCopyFallback(const std::string& from, const struct stat& own,
                             const std::string& to) const;

    std::string workingDirectory_;
    std::vector<Move> moves_;
    std::optional<FailedMove> failed_;
    std::optional<std::string> removed_;
    bool paused_ = false;
};

}  // namespace shelver::sorting
