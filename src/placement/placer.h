// One run's guarded moves: the creation modes, and the parent directories known this run.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/sys.h"
#include "placement/crossing_batch.h"
#include "placement/move.h"

namespace shelver::placement {

// What the caller has learnt of a destination already, so the move need not ask again.
enum class Destination {
    kUnchecked,
    // The caller found the (cleaned) destination absent just before; the no-replace rename
    // or the reservation still refuses one that has appeared since.
    kCheckedAbsent,
};

class Placer {
  public:
    explicit Placer(CreationModes modes = {}) : modes_(modes) {}

    // The guarded move (see placement::move), with each parent directory made sure of
    // once per run, not once per file: a known parent that turns out to be gone is made
    // again.
    Status move(const std::string& from, const std::string& to,
                Destination known = Destination::kUnchecked);
    // The same from an entry of an open directory, renamed (or copied) relative to it.
    Status move(const EntryAt& from, const std::string& to,
                Destination known = Destination::kUnchecked);

    // From here until finishBatch, a file that crosses to another file system may be left
    // copied but not yet placed when its move returns: the copies are synced together, and
    // only then placed and their sources removed, in the order of their moves. Any other
    // move, and any failure, first settles the copies before it, whose failure comes first.
    void startBatch();
    // Places what the batch holds and ends it; the first failure, with the moves before it
    // made and the rest not.
    Status finishBatch();

    // Moves made whole through this placer: a move waiting in the batch counts once placed.
    size_t made() const { return made_; }

    const CreationModes& modes() const { return modes_; }
    // The symbolic links the moves left where they were, as the destination's file system
    // holds none (its symlink failed, see refusesLinks): on their own or inside a tree.
    const std::vector<std::string>& linksLeft() const { return linksLeft_; }
    // The directories the moves created for their destinations, in the order they were
    // made (each after its parent); not those a moved directory brought with it.
    const std::vector<std::string>& created() const { return created_; }

  private:
    Status moveNow(const EntryAt& from, const std::string& to, Destination known);
    // The move's rename failed across file systems: a regular file joins the batch (copied,
    // its writeback started), and its outcome is returned; nullopt leaves the move to the
    // guarded move's own way.
    std::optional<Status> joinBatch(const EntryAt& from, const std::string& to,
                                    const RenameAttempt& attempt);
    // A rename between these directories has failed across file systems in this batch, so
    // it is not tried again.
    bool knownToCross(const EntryAt& from, const std::string& to) const;

    CreationModes modes_;
    bool batching_ = false;
    CrossingBatch batch_;
    // (source directory, destination directory) pairs a rename was refused between.
    std::set<std::pair<std::string, std::string>> crossing_;
    size_t joined_ = 0;  // moves that joined the batch, ever
    size_t made_ = 0;
    // Looked up by view, so that a directory known already costs no copy of its path.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // Directories made sure of, as directoryPart gives them (with the trailing '/').
    std::unordered_set<std::string, TextHash, std::equal_to<>> parents_;
    std::vector<std::string> linksLeft_;
    std::vector<std::string> created_;
};

}  // namespace shelver::placement
