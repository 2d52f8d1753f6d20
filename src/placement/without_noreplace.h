// Moves where the file system has no rename that refuses to replace (FUSE drivers such as
// rclone, ntfs-3g, fusefat and exfat-fuse): nothing is ever renamed over a name, not even
// over a reservation of it, since rclone uploads an empty reservation late, over the file
// renamed onto it, and ntfs-3g leaves a stray entry beside a long one.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "base/error.h"
#include "base/sys.h"
#include "placement/move.h"
#include "placement/temporaries.h"

namespace shelver::placement {

// Moves `from` (whose own lstat is `st`) to `to` on the same file system. A file, link or
// other entry by a hard link and the removal of its source; where hard links are missing, a
// file by writing it into the exclusively created name, a symbolic link recreated as a link.
// A directory by making a fresh directory of its name and moving its entries in one by one.
// A taken name fails with "file already exists: TO" and replaces nothing.
Status moveWithoutNoReplace(const std::string& from, const std::string& to, const struct stat& st,
                            const CreationModes& modes);

// Writes the open source file (at its start; `st` its fstat) into `to`, created
// exclusively: synced, its size checked against the source's, the given mode (which must
// take) or else the source's own bits and its times (where the file system keeps them).
// Removed again, once closed, on any failure.
Status copyIntoNewName(const UniqueFd& in, const std::string& source, const struct stat& st,
                       const std::string& to, std::optional<mode_t> fileMode);

// Gives the finished, synced temporary copy of `source` (open as `in`, `st` its fstat) its
// real name: by the no-replace rename; where that is missing by a hard link; where those are
// missing too by writing `in` again, straight into the exclusively created name, as rclone
// without its cache cannot read a file back while it is being written. The source is never
// opened again by its name, which may have been swapped for a link since. The temporary is
// closed before it is removed, since rclone writes a file back when it is closed; renamed, it
// is left to its owner to release.
Status placeTemporaryFile(Temporary& temp, const UniqueFd& in, const struct stat& st,
                          const std::string& source, const std::string& to,
                          const CreationModes& modes);

}  // namespace shelver::placement
