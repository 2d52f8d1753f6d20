// The guarded move: never overwrites, creates parents, renames or copies and deletes.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <unordered_set>

#include "base/error.h"

namespace shelver::placement {

// Exact permission bits for what the moves create, whatever the umask; unset
// leaves them to the umask as before.
struct CreationModes {
    std::optional<mode_t> directory;  // every directory a move creates
    std::optional<mode_t> file;       // every file a move places, renamed or copied
};

// The refusal of a destination that is taken: "file already exists: PATH".
Error alreadyExistsError(const std::string& path);

// What the caller has learnt already, so that the move need not ask the file system again.
struct KnownState {
    // The caller found the (cleaned) destination absent just before; the no-replace rename
    // or the reservation still refuses one that has appeared since.
    bool destinationChecked = false;
    // Directories known to exist, as directoryPart gives them (with the trailing '/'): a
    // destination below one needs no check of its parents. The move adds the parents it
    // has made sure of, and drops one that turns out to be gone.
    std::unordered_set<std::string>* directories = nullptr;
};

// Cleans `to` with cleanPath, refuses it when it exists ("file already exists: TO"),
// creates its parents, logs the progress line, then renames. Where the rename cannot
// work it copies and deletes: a file, a symbolic link as a link, a directory as a
// whole tree. Where the file system has no rename that refuses to replace, the
// destination name is reserved first, so nothing is ever replaced.
Status move(const std::string& from, const std::string& to, const CreationModes& modes = {},
            KnownState known = {});

}  // namespace shelver::placement
