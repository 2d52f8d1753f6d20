#include "sorting/download_walk.h"

#include <utility>

#include "base/path.h"

namespace shelver::sorting {

Result<DownloadWalk> walkDownload(const std::string& download, const PackedListing& top,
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
    const auto visit = [&](Pending folder, const PackedListing& entries) {
        const size_t index = walk.folders.size();
        // Joined with a one-letter name, the folder's path gives the text before each name.
        std::string prefix = pathJoin({folder.path, "x"});
        prefix.pop_back();
        walk.folders.push_back({std::move(folder.path), folder.parent, std::move(prefix)});
        const std::string& path = walk.folders.back().path;
        for (const PackedListing::Entry entry : entries) {
            if (!entry.isDirectory)
                walk.files.emplace_back(static_cast<uint32_t>(index), entry.name);
        }
        if (folder.depth >= kMaxFolderDepth) return;
        // Pushed last to first, so the first in name order is walked first.
        for (size_t at = entries.size(); at-- > 0;) {
            const PackedListing::Entry entry = entries[at];
            if (!entry.isDirectory || entry.name.starts_with('.')) continue;
            stack.push_back({pathJoin({path, entry.name}), index, folder.depth + 1});
        }
    };
    visit({download, kNoFolder, 0}, top);
    while (!stack.empty()) {
        Pending next = std::move(stack.back());
        stack.pop_back();
        walk.listings.emplace_back(TRY(opened.list(next.path)));
        // The names stay where they are: the files view them.
        const PackedListing& entries = walk.listings.back();
        walked += entries.size();
        if (walked > kMaxWalkedEntries) {
            return fail("more than " + std::to_string(kMaxWalkedEntries) +
                        " entries in the subfolders of " + download);
        }
        visit(std::move(next), entries);
    }
    walk.files.shrink_to_fit();
    return walk;
}

}  // namespace shelver::sorting
