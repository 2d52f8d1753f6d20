// The guarded move: never overwrites, creates parents, renames or copies and deletes.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "base/error.h"
#include "placement/placement_check.h"

namespace shelver::placement {

// Exact permission bits for what the moves create, whatever the umask; unset
// leaves them to the umask as before.
struct CreationModes {
    std::optional<mode_t> directory;  // every directory a move creates
    std::optional<mode_t> file;       // every file a move places, renamed or copied
};

// Cleans `to` with cleanPath, refuses it when it exists ("file already exists: TO"),
// creates its parents, logs the progress line, then renames. Where the rename cannot
// work it copies and deletes: a file, a symbolic link as a link, a directory as a
// whole tree. Where the file system has no rename that refuses to replace, the
// destination name is reserved first, so nothing is ever replaced.
// (One move on its own; a run's moves go through one Placer.)
Status move(const std::string& from, const std::string& to, const CreationModes& modes = {});

}  // namespace shelver::placement
