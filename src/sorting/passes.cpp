/*
 * Finishes a tagged download through the Mover: entries move one by one until the first failure,
 * and the directory goes only once it lists as empty.
 */
#include "sorting/passes.h"

#include "base/path.h"
#include "base/sys.h"

namespace shelver::sorting {

Status moveCompanions(const std::string& directory, const metadata::TrackTags& albumTags,
                      Naming& naming, Mover& mover) {
    const auto entries = TRY(mover.list(directory));
    for (const DirEntry& entry : entries) {
        // Such entries stay behind, and while one is listed removeIfEmptied keeps the directory.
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

}  // namespace shelver::sorting
