#include "sorting/join.h"

#include "base/path.h"

namespace shelver::sorting {

std::string joinedPath(const std::string& directory, const std::string& albumDirectory) {
    // Trailing slashes do not hide the name, as for the hand-off.
    return pathJoin({albumDirectory, lastElementName(directory)});
}

Result<bool> doMoveJoined(const std::string& directory, const std::string& albumDirectory,
                          Mover& mover) {
    const std::string to = joinedPath(directory, albumDirectory);
    if (mover.holding(to) == Holding::kDirectory) return false;
    // Nothing there, or something that is no directory: then the guarded move refuses it.
    TRY(mover.move(directory, to, MoveReason::kJoined));
    return true;
}

CompanionFolder joiningFolder(const std::string& directory, const std::string& albumDirectory) {
    return {directory, joinedPath(directory, albumDirectory),
            std::string(lastElementName(directory)), MoveReason::kJoined};
}

}  // namespace shelver::sorting
