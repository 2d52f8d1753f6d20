// slskd's own downloads folder: which it is, the refusal of a download directory that is it
// or holds it, and the removal of the parents a filed download leaves empty below it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace shelver::driver {

// SLSKD_DOWNLOADS_DIR when set and not empty, else $SLSKD_APP_DIR/downloads when
// SLSKD_APP_DIR is set and not empty, else none. Both are read as given.
std::optional<std::string> slskdDownloadsFolder();
// The same from the two values, for callers that hold the environment already.
std::optional<std::string> slskdDownloadsFolder(const std::optional<std::string>& downloadsDir,
                                                const std::optional<std::string>& appDir);

// Fails when the download directory is the folder or lies above it. Both are compared as
// absolute paths cleaned lexically against the working directory, then, when both exist, by
// their resolved paths and by device and inode of the folder and each of its ancestors, so a
// spelling through a link or a bind mount is caught too. The message: the download
// directory DIR is slskd's downloads folder FOLDER or lies above it: set slskd's
// "subdirectory" option for the script so that each event names one download
Status refuseSlskdFolderAsDownload(const std::string& download, const std::string& folder);

// After the download directory was removed: when it lay strictly below the folder (compared
// lexically against the working directory), each of its parents strictly below the folder
// is removed with rmdir while it is empty, from the nearest up, stopping at the first that
// is not empty, fails, or lies on another file system than the folder. The parents are
// walked as resolved paths, so no link leads the walk out of the folder. Returns the
// directories removed (resolved), nearest first.
std::vector<std::string> removeEmptiedParents(const std::string& download,
                                              const std::string& folder);

}  // namespace shelver::driver
