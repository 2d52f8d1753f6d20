#include "sorting/join.h"

#include "base/path.h"

namespace shelver::sorting {

Status doMoveJoined(const std::string& directory, const std::string& albumDirectory, Mover& mover) {
    // Trailing slashes do not hide the name, as for the hand-off.
    const std::string_view folderName = lastElementName(directory);
    return mover.move(directory, pathJoin({albumDirectory, folderName}), MoveReason::kJoined);
}

}  // namespace shelver::sorting
