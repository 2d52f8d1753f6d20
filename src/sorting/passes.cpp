#include "sorting/passes.h"

#include "base/path.h"
#include "base/sys.h"

namespace shelver::sorting {

Status moveFilesByOwnTags(const std::vector<ListedFile>& files, Naming& naming, Mover& mover) {
    for (const ListedFile& file : files) {
        if (file.hidden || !file.tags) continue;  // left for the companions pass
        TRY(doMoveTagged(file.path, *file.tags, naming, mover));
    }
    return {};
}

Status moveCompanions(const std::string& directory, const metadata::TrackTags& albumTags,
                      Naming& naming, Mover& mover) {
    const auto entries = TRY(mover.list(directory));
    for (const DirEntry& entry : entries) {
        if (entry.name.starts_with('.')) continue;
        TRY(doMoveTaggedPathonly(pathJoin({directory, entry.name}), albumTags, naming, mover));
    }
    return {};
}

Status removeIfEmptied(const std::string& directory, Mover& mover) {
    if (!TRY(mover.list(directory)).empty()) {
        mover.pause();
        if (!TRY(mover.list(directory)).empty()) return {};
    }
    return mover.removeDirectory(directory);
}

Status doMoveTags(const std::string& directory, const std::vector<ListedFile>& files,
                  const metadata::TrackTags& albumTags, Naming& naming, Mover& mover) {
    TRY(moveFilesByOwnTags(files, naming, mover));
    TRY(moveCompanions(directory, albumTags, naming, mover));
    return removeIfEmptied(directory, mover);
}

}  // namespace shelver::sorting
