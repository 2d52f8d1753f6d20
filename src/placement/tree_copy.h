// A directory that crosses file systems: checked whole, copied as a tree under a hidden
// temporary name, flushed, renamed into place, and only then removed at its source.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/sys.h"
#include "placement/move.h"

namespace shelver::placement {

// Fails with the error the copy would give for the first entry (in the copy's order) that
// cannot be copied: a FIFO, socket or device ("read PATH: invalid argument"), or a
// directory that cannot be listed. `walk` is where the tree is now; errors name it as
// `shown` (the spelling the move was given).
Status checkTreeCopyable(const std::string& walk, const std::string& shown);

// Moves a directory to a destination on another file system. A symbolic link inside it
// that the destination cannot hold (see refusesLinks) stays at its source, with the
// directories above it, and is added to `linksLeft`; the rest of the tree moves.
Status moveTree(const std::string& from, const std::string& to, const CreationModes& modes,
                std::vector<std::string>& linksLeft);
// The same from an entry of an open directory: the tree is opened, copied and removed
// relative to it.
Status moveTree(const EntryAt& from, const std::string& to, const CreationModes& modes,
                std::vector<std::string>& linksLeft);

}  // namespace shelver::placement
