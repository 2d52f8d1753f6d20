#include "sorting/passes.h"

#include "base/path.h"
#include "base/sys.h"
#include "sorting/album_scan.h"
#include "sorting/naming.h"

namespace shelver::sorting {

namespace {

bool isHidden(const DirEntry& entry) {
    return !entry.name.empty() && entry.name.front() == '.';
}

// Pass 1: every file whose own tags can be read, named by them. Each file is
// closed as soon as its tags are read, so a download larger than the open-file
// limit is still named from its tags.
Status moveFilesByOwnTags(const std::string& directory) {
    const auto entries = TRY(listDirectory(directory));
    for (const DirEntry& entry : entries) {
        if (entry.isDirectory || isHidden(entry)) continue;
        const std::string path = pathJoin({directory, entry.name});
        const auto tags = readTagsOfFile(path);
        if (!tags) continue;  // left for the companions pass
        TRY(doMoveTagged(path, *tags));
    }
    return {};
}

// Pass 2: everything else follows into the album's directory under its own name.
Status moveCompanions(const std::string& directory, const metadata::TrackTags& albumTags) {
    const auto entries = TRY(listDirectory(directory));
    for (const DirEntry& entry : entries) {
        if (isHidden(entry)) continue;
        TRY(doMoveTaggedPathonly(pathJoin({directory, entry.name}), albumTags));
    }
    return {};
}

// Pass 3: remove the emptied directory, looking once more after a second.
Status removeIfEmptied(const std::string& directory) {
    if (!TRY(listDirectory(directory)).empty()) {
        sleepOneSecond();
        if (!TRY(listDirectory(directory)).empty()) return {};
    }
    return removeEmptyDirectory(directory);
}

}  // namespace

Status doMoveTags(const std::string& directory, const metadata::TrackTags& albumTags) {
    TRY(moveFilesByOwnTags(directory));
    TRY(moveCompanions(directory, albumTags));
    return removeIfEmptied(directory);
}

}  // namespace shelver::sorting
