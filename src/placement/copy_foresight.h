// What copying a tree onto another file system will meet, told from the source alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace shelver::placement {

struct TreeForesight {
    // The path (as the copy names it at its destination) of the copy's first chmod of a
    // kind the file system refuses; none when it makes none.
    std::optional<std::string> refusedChmod;
    bool refusedIsDirectory = false;
    // The symbolic links inside the tree, as paths below its root, in the copy's order.
    std::vector<std::string> links;
};

// Walks the tree at `walk` in the copy's order (each directory's files in name order, then its
// subdirectories, each directory's own mode set once all below it is done) for a copy to `to`
// where a file's chmod is refused (`filesRefused`) or a directory's (`directoriesRefused`).
Result<TreeForesight> foreseeTreeCopy(const std::string& walk, const std::string& to,
                                      bool filesRefused, bool directoriesRefused);

}  // namespace shelver::placement
