// A file of the run's own inside the download directory, which is not one of the download's
// entries: the plan it keeps while it moves, for a later run should this one be killed.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/sys.h"

namespace shelver::sorting {

struct OwnFile {
    std::string name;  // an entry of the download directory
    // The file itself: a file put in its place by someone else is not the run's.
    dev_t device = 0;
    ino_t inode = 0;
};

// Leaves the own file out of a listing of the download directory.
void dropOwnFile(std::vector<DirEntry>& entries, const std::optional<OwnFile>& own);

// Removes the own file from `directory` when it is still that file; gone already is fine.
Status removeOwnFile(const std::string& directory, const OwnFile& own);

}  // namespace shelver::sorting
