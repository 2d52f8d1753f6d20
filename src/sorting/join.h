// A download without audio that belongs to an album already filed: moved whole into the
// album's directory.
#pragma once

#include <string>

#include "base/error.h"
#include "sorting/mover.h"

namespace shelver::sorting {

// The whole directory below `albumDirectory` (where the album lies, cleaned) under its own
// name, as `<album>/<download name>`.
Status doMoveJoined(const std::string& directory, const std::string& albumDirectory, Mover& mover);

}  // namespace shelver::sorting
