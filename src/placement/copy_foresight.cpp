/*
 * Recurses through the source tree depth first, collecting symbolic links and the first chmod that
 * would be refused. Finding that chmod does not end the walk, since the links of the whole tree
 * are wanted; a failed listing or lstat does.
 */
#include "placement/copy_foresight.h"

#include <sys/stat.h>

#include "base/sys.h"
#include "placement/tree_names.h"

namespace shelver::placement {

namespace {

std::string joinRel(const std::string& rel, const std::string& name) {
    return rel.empty() ? name : rel + "/" + name;
}

struct Walk {
    const std::string& root;
    const std::string& to;
    bool filesRefused, directoriesRefused;
    TreeForesight seen;

    std::string shown(const std::string& rel) const {
        return rel.empty() ? to : to + "/" + cleanRelative(rel);
    }

    Status directory(const std::string& rel) {
        const std::string at = rel.empty() ? root : root + "/" + rel;
        const auto entries = TRY(listDirectory(at));
        // Held back until this directory's files are done, to keep the copy's order.
        std::vector<std::string> subdirectories;
        for (const DirEntry& entry : entries) {
            const std::string child = joinRel(rel, entry.name);
            if (entry.isDirectory) {
                subdirectories.push_back(child);
                continue;
            }
            // lstat, so a link is recorded as itself and never counts as a regular file.
            const struct stat st = TRY(lstatPath(root + "/" + child));
            if (S_ISLNK(st.st_mode)) seen.links.push_back(child);
            if (S_ISREG(st.st_mode) && filesRefused && !seen.refusedChmod) {
                seen.refusedChmod = shown(child);
            }
        }
        for (const std::string& sub : subdirectories) TRY(directory(sub));
        // Reached after the recursion, so the deepest directory comes first: with only directories
        // refused, a root holding a/b reports b, not a or the root. A file found earlier keeps its
        // place.
        if (directoriesRefused && !seen.refusedChmod) {
            seen.refusedChmod = shown(rel);
            seen.refusedIsDirectory = true;
        }
        return {};
    }
};

}  // namespace

Result<TreeForesight> foreseeTreeCopy(const std::string& walk, const std::string& to,
                                      bool filesRefused, bool directoriesRefused) {
    Walk w{walk, to, filesRefused, directoriesRefused, {}};
    TRY(w.directory(""));
    return std::move(w.seen);
}

}  // namespace shelver::placement
