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
Status moveFilesByOwnTags(const std::string& directory, Mover& mover) {
    const auto entries = TRY(mover.list(directory));
    for (const DirEntry& entry : entries) {
        if (entry.isDirectory || isHidden(entry)) continue;
        const std::string path = pathJoin({directory, entry.name});
        const auto tags = readTagsOfFile(path);
        if (!tags) continue;  // left for the companions pass
        TRY(doMoveTagged(path, *tags, mover));
    }
    return {};
}

// Pass 2: everything else follows into the album's directory under its own name.
Status moveCompanions(const std::string& directory, const metadata::TrackTags& albumTags,
                      Mover& mover) {
    const auto entries = TRY(mover.list(directory));
    for (const DirEntry& entry : entries) {
        if (isHidden(entry)) continue;
        TRY(doMoveTaggedPathonly(pathJoin({directory, entry.name}), albumTags, mover));
    }
    return {};
}

// Pass 3: remove the emptied directory, looking once more after a second.
Status removeIfEmptied(const std::string& directory, Mover& mover) {
    if (!TRY(mover.list(directory)).empty()) {
        mover.pause();
        if (!TRY(mover.list(directory)).empty()) return {};
    }
    return mover.removeDirectory(directory);
}

}  // namespace

Status doMoveTags(const std::string& directory, const metadata::TrackTags& albumTags,
                  Mover& mover) {
    TRY(moveFilesByOwnTags(directory, mover));
    TRY(moveCompanions(directory, albumTags, mover));
    return removeIfEmptied(directory, mover);
}

}  // namespace shelver::sorting
