/*
 * Filters the run's own file out of listings by name alone, but deletes it only once device and
 * inode match too.
 */
#include "sorting/own_file.h"

#include <algorithm>

#include "base/path.h"

namespace shelver::sorting {

void dropOwnFile(std::vector<DirEntry>& entries, const std::optional<OwnFile>& own) {
    if (!own) return;
    std::erase_if(entries, [&](const DirEntry& entry) { return entry.name == own->name; });
}

Status removeOwnFile(const std::string& directory, const OwnFile& own) {
    const std::string path = pathJoin({directory, own.name});
    const auto st = lstatPath(path);
    // A failed lstat counts as success, and another file now under that name is left in place.
    if (!st || st->st_dev != own.device || st->st_ino != own.inode) return {};
    return removeFile(path);
}

}  // namespace shelver::sorting
