// A Mover that changes nothing: it records each move in an overlay the later steps see.
#pragma once

#include <optional>
#include <set>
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
// directory with its contents), and the parent directories the moves create
// exist. It refuses what the real move would refuse and that can be told
// without trying: an existing or already planned destination, a parent chain
// that holds something other than a directory, and an entry whose rename cannot
// work (across file systems, into itself, onto a name with a NUL byte) and that
// the copy cannot carry either. Failures only an attempt shows (permissions, a
// full disk, a rename refused between two mounts of one file system) are not
// foreseen.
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
    // True when `path` is a directory the moves would create.
    bool creates(const std::string& path) const { return created_.contains(keyOf(path)); }
    // The run found the directory not empty after the passes and would look again.
    bool paused() const { return paused_; }

  private:
    // Paths are compared as keys: absolute and lexically clean.
    struct Move {
        PlannedMove planned;
        std::string fromKey;
        std::string toKey;
    };
    enum class Links { kFollow, kOwn };

    std::string keyOf(const std::string& path) const;
    // Where the entry the planned state has at `key` lies now (on disk, or as a
    // directory the plan creates); none when the plan has moved it away.
    std::optional<std::string> whereNow(const std::string& key) const;
    // File status of what the planned state has at `key`.
    std::optional<struct stat> statKey(const std::string& key, Links links) const;
    // The device of the nearest directory above `key` that is on disk already.
    std::optional<dev_t> deviceAbove(const std::string& key) const;
    Status checkParents(const std::string& to) const;
    Status checkCopyFallback(const std::string& from, const std::string& fromKey,
                             const struct stat& own, const std::string& to,
                             const std::string& toKey) const;
    Status stop(PlannedMove move, bool attempted, Error error);
    void createParents(const std::string& toKey);

    std::string workingDirectory_;
    std::vector<Move> moves_;
    std::set<std::string> created_;  // directories the moves create, as keys
    std::optional<FailedMove> failed_;
    std::optional<std::string> removed_;
    bool paused_ = false;
};

}  // namespace shelver::sorting
