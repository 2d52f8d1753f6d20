// One run's guarded moves: the creation modes, and the parent directories known this run.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "base/error.h"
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

    const CreationModes& modes() const { return modes_; }
    // The symbolic links the moves left where they were, as the destination's file system
    // holds none (its symlink failed, see refusesLinks): on their own or inside a tree.
    const std::vector<std::string>& linksLeft() const { return linksLeft_; }
    // The directories the moves created for their destinations, in the order they were
    // made (each after its parent); not those a moved directory brought with it.
    const std::vector<std::string>& created() const { return created_; }

  private:
    CreationModes modes_;
    // Directories made sure of, as directoryPart gives them (with the trailing '/').
    std::unordered_set<std::string> parents_;
    std::vector<std::string> linksLeft_;
    std::vector<std::string> created_;
};

}  // namespace shelver::placement
