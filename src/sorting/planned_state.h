// The planned state: a Mover that changes nothing, but answers as the disk would after the
// moves planned so far.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/directory_handle.h"
#include "base/error.h"
#include "base/packed_listing.h"
#include "base/sys.h"
#include "placement/fs_traits.h"
#include "placement/move.h"
#include "placement/placement_check.h"
#include "placement/tree_names.h"
#include "sorting/mover.h"
#include "sorting/path_index.h"
#include "sorting/run_plan.h"

namespace shelver::sorting {

// Sees the file system as the real run would see it after the moves planned so
// far: planned sources are gone, planned destinations are taken (a planned
// directory with its contents), and the parent directories the moves create
// exist. It refuses what the real move would refuse and that can be told
// without trying: an existing or already planned destination, a parent chain
// that holds something other than a directory, a directory the move must change
// that this process may not write (a read-only mount, or permissions as the kernel
// judges them for its effective user), and an entry whose rename cannot
// work (across file systems, into itself, onto a name with a NUL byte) and that
// the copy cannot carry either. Failures only an attempt shows (a full disk, a
// rename refused between two mounts of one file system) are not foreseen.
//
// Every question (is this gone, is this taken, is this a directory) costs hash
// look-ups along the path's own elements, never a walk over the moves so far.
class PlannedState final : public Mover {
  public:
    PlannedState();

    // The listing of `directory` the run has read already: later listings of it
    // start from these entries instead of reading the disk again.
    // `device` is the directory's own (from its open descriptor).
    void seed(const std::string& directory, std::vector<DirEntry> entries, dev_t device);
    const PackedListing& seeded() const { return seedEntries_; }
    // The listing of a subfolder of the seeded directory the run has read already: while the
    // plan leaves the subfolder where it is, its listings start from these entries.
    void seedBelow(const std::string& directory, PackedListing entries);
    // Forgets every move planned so far (the listing stays).
    void clear();
    // FILENAME_LIMIT: no name a move creates may be longer, whatever the file system takes.
    void limitNames(int64_t limit) { nameLimit_ = limit; }
    // LIBRARY_DIR_MODE and LIBRARY_FILE_MODE: a move onto a file system that refuses them
    // fails with its chmod.
    void keepModes(const placement::CreationModes& modes) { modes_ = modes; }
    // The open download: its subfolders are listed, and its files compared, through it.
    void reachThrough(const DirectoryHandle* opened) { opened_ = opened; }

    Result<std::vector<DirEntry>> list(const std::string& directory) override;
    Status move(const std::string& from, const std::string& to, MoveReason reason) override;
    Result<bool> moveUnlessTaken(const std::string& from, const std::string& to, MoveReason reason,
                                 std::string_view taken) override;
    Holding holding(const std::string& to) override;
    // Compares the bytes as they lie on disk now: where the plan moves a file, its source.
    Result<bool> dropIfSame(const std::string& from, const std::string& to) override;
    std::optional<std::string> otherFormat(const std::string& to) override;
    void removeIfEmpty(const std::string& directory) override;
    Status removeDirectory(const std::string& directory) override;
    void pause() override;

    const std::deque<PlannedMove>& moves() const { return moves_; }
    // The moves planned, taken out: the state answers no more questions after.
    std::deque<PlannedMove> takeMoves();
    // The move the plan stops at, if one fails; `attempted` when the failure shows
    // only once the move is tried (no source, no copy possible), not in the checks.
    struct FailedMove {
        PlannedMove move;
        bool attempted;
    };
    const std::optional<FailedMove>& failedMove() const { return failed_; }
    // The emptied subfolders of the download the run would remove, in order.
    const std::vector<std::string>& removedFolders() const { return removedFolders_; }
    // The download directory the run would remove, if it gets that far.
    const std::optional<std::string>& removedDirectory() const { return removed_; }
    // True when `path` is a directory the moves would create.
    bool creates(const std::string& path) const { return created_.contains(keyOf(path)); }
    // The run found the directory not empty after the passes and would look again.
    bool paused() const { return paused_; }
    // The entries of trees copied to another file system whose names the copy cleans.
    const std::vector<placement::RenamedEntry>& renamed() const { return renamed_; }
    // The symbolic links that stay where they are, as the destination's file system holds
    // none: moved on their own or inside a tree; in the order met.
    const std::vector<std::string>& linksLeft() const { return linksLeft_; }

  private:
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    struct KeyEq {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    };
    using KeySet = std::unordered_set<std::string, KeyHash, KeyEq>;
    template <typename V>
    using KeyMap = std::unordered_map<std::string, V, KeyHash, KeyEq>;

    // A move at a path key: the path is its source or its destination.
    struct Event {
        uint32_t move;
        bool source;
    };
    enum class Links { kFollow, kOwn };
    // What the planned state knows of an entry: all the placement checks ask of it.
    struct Known {
        placement::EntryType type;
        dev_t device;
    };

    // The move at entry `entry` of the index: each move adds its source, then its destination.
    static Event eventOf(uint32_t entry) { return Event{entry / 2, entry % 2 == 0}; }
    // Calls `visit` with each event at `key`, in no particular order.
    template <typename Visit>
    void forEachEvent(std::string_view key, Visit visit) const;

    // Paths are compared as keys: absolute and lexically clean.
    std::string keyOf(const std::string& path) const;
    // The key of `path` (`key`, its keyOf) for the indexes: a view of `path` itself when it
    // is its own key (kept alive by the move that holds it), else of a copy kept here.
    std::string_view storedKey(std::string_view path, const std::string& key);
    // Where the entry the planned state has at `key` lies now (on disk, or as a
    // directory the plan creates); none when the plan has moved it away.
    std::optional<std::string> whereNow(const std::string& key) const;
    // whereNow(key) == key, without a copy where no move so far touches `key` or above it.
    bool staysPut(std::string_view key) const;
    // What the planned state has at `key`.
    std::optional<Known> statKey(const std::string& key, Links links) const;
    // The source's own type and device, from the seeded listing where it has the entry
    // and the move stays a plain rename on one file system; else asked.
    std::optional<Known> statSource(const std::string& fromKey, const std::string& to,
                                    const std::string& toKey) const;
    // The device of the nearest directory above `key` that is on disk already.
    std::optional<dev_t> deviceAbove(const std::string& key) const;
    Status checkParents(const std::string& to) const;
    Status checkWritable(const std::string& from, const std::string& fromKey,
                         const std::string& to) const;
    // checkWritableDirectory, asked once per directory.
    Status writableOnce(const std::string& directory, std::string_view op,
                        const std::string& shown) const;
    // What the destination's file system holds, from the nearest directory above `key` on
    // disk; none when nothing above it is.
    const placement::FsTraits* traitsAbove(const std::string& key) const;
    // Each name the move creates (its new parents and its own) fits FILENAME_LIMIT and the
    // file system's name and path limits; where the file system folds case, no other
    // destination of the plan is the same name.
    Status checkNames(const std::string& to, const std::string& toKey) const;
    // The names inside a directory that crosses file systems, as the copy cleans them.
    Status checkCopiedNames(const std::string& where, const std::string& from,
                            const std::string& to, const std::string& toKey) const;
    Status checkCopyFallback(const std::string& from, const std::string& fromKey, const Known& own,
                             const std::string& to, const std::string& toKey) const;
    // What the move meets on a file system that refuses modes or holds no links: the chmod
    // the move would fail at, where a mode was asked for that it refuses; the links inside
    // a tree that crosses onto it, noted in `links` (below the source).
    Status checkKind(const std::string& from, const std::string& fromKey, const Known& own,
                     const std::string& to, const std::string& toKey,
                     std::vector<std::string>& links) const;
    // A link that crosses onto a file system without links: it stays.
    bool leavesLink(const Known& own, const std::string& toKey) const;
    void noteLinkLeft(std::string path);
    // A directory's entries on disk, through the open download where it lies below it.
    Result<std::vector<DirEntry>> listOnDisk(const std::string& directory) const;
    Status stop(PlannedMove move, bool attempted, Error error);
    enum class Taken { kCheck, kCheckedAbsent };
    // The move, checked; `known` says whether the destination is known absent already.
    Status place(const std::string& from, std::string to, MoveReason reason, std::string_view taken,
                 Taken known);
    void record(PlannedMove move);
    // The same, the keys of its source and destination known.
    void record(PlannedMove move, const std::string& fromKey, const std::string& toKey);
    void createParents(const std::string& toKey);
    // What the plan puts at another spelling of `key`, where the file system folds case: the
    // disk would answer for it under this one.
    std::optional<Known> foldedAs(const std::string& key) const;
    // Notes the destination and the directories created for it under their folded names,
    // where the file system folds case.
    void noteFolded(const std::string& toKey);
    void forget();

    std::string workingDirectory_;
    // Moves never move in memory: the index's keys may be views of their paths.
    std::deque<PlannedMove> moves_;
    PathIndex index_;  // the sources and destinations of moves_, as keys
    KeySet created_;   // directories the moves create, as keys
    std::optional<FailedMove> failed_;
    std::optional<std::string> removed_;
    std::vector<std::string> removedFolders_;
    KeySet removedFolderKeys_;
    bool paused_ = false;

    // The listing the run read, and the device its entries lie on.
    std::string seedKey_;
    PackedListing seedEntries_;
    std::optional<dev_t> seedDevice_;
    KeyMap<PackedListing> seededBelow_;  // by the subfolder's key

    // What the checks learnt, kept until a move takes away a directory they saw.
    mutable KeySet directories_;                              // keys known to be directories
    mutable KeyMap<std::optional<dev_t>> devicesAbove_;       // by parent key
    mutable KeyMap<const placement::FsTraits*> traitsAbove_;  // by parent key
    mutable KeyMap<int> writeAccess_;                         // errno or 0, by directory on disk

    int64_t nameLimit_ = INT64_MAX;
    mutable placement::FsTraitsCache traits_;  // per device, for the whole run
    // On file systems that fold case: each folded destination or created directory key, and
    // the key it was planned under.
    KeyMap<std::string> folded_;
    mutable std::vector<placement::RenamedEntry> renamed_;
    placement::CreationModes modes_;
    const DirectoryHandle* opened_ = nullptr;  // none: by path
    std::vector<std::string> linksLeft_;
};

}  // namespace shelver::sorting
