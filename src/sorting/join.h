// A download without audio that belongs to an album already filed: moved whole into the
// album's directory, or merged into what lies there under its name already.
#pragma once

#include <string>

#include "base/error.h"
#include "sorting/mover.h"
#include "sorting/run_plan.h"

namespace shelver::sorting {

// Where the download joins its album: `<album>/<download name>` below `albumDirectory`
// (where the album lies, cleaned), not yet cleaned.
std::string joinedPath(const std::string& directory, const std::string& albumDirectory);

// The whole directory moved to joinedPath, true; or nothing moved and false when a directory
// lies there already (an earlier download of the same folder), which the download then joins
// entry by entry (joiningFolder).
Result<bool> doMoveJoined(const std::string& directory, const std::string& albumDirectory,
                          Mover& mover);

// The download as the one folder of pass 2 that merges it into joinedPath: what is there
// already is kept, the same bytes dropped, other bytes set beside them, each move `joined`.
CompanionFolder joiningFolder(const std::string& directory, const std::string& albumDirectory);

}  // namespace shelver::sorting
