#include "sorting/download_walk.h"

#include <utility>

#include "base/path.h"

namespace shelver::sorting {

Result<DownloadWalk> walkDownload(const std::string& download, const std::vector<DirEntry>& top,
                                  const DirectoryHandle& opened) {
    DownloadWalk walk;
    struct Pending {
        std::string path;
        size_t parent;
        size_t depth;
    };
    // An explicit stack: the depth is bounded, but the walk needs no native stack for it.
    std::vector<Pending> stack;
    size_t walked = 0;
    // A folder's index is its place in the visits, so the folders come out depth-first.
    const auto visit = [&](Pending folder, const std::vector<DirEntry>& entries) {
        const size_t index = walk.folders.size();
        walk.folders.push_back({std::move(folder.path), folder.parent});
        const std::string& path = walk.folders.back().path;
        for (const DirEntry& entry : entries) {
            if (!entry.isDirectory) walk.files.push_back({index, pathJoin({path, entry.name})});
        }
        if (folder.depth >= kMaxFolderDepth) return;
        // Pushed last to first, so the first in name order is walked first.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (!it->isDirectory || it->name.starts_with('.')) continue;
            stack.push_back({pathJoin({path, it->name}), index, folder.depth + 1});
        }
    };
    visit({download, kNoFolder, 0}, top);
    walk.listings.emplace_back();
    while (!stack.empty()) {
        Pending next = std::move(stack.back());
        stack.pop_back();
        auto entries = TRY(opened.list(next.path));
        walked += entries.size();
        if (walked > kMaxWalkedEntries) {
            return fail("more than " + std::to_string(kMaxWalkedEntries) +
                        " entries in the subfolders of " + download);
        }
        visit(std::move(next), entries);
        walk.listings.push_back(std::move(entries));
    }
    return walk;
}

}  // namespace shelver::sorting
