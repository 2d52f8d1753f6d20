/*
 * Works out, from directory listings alone, which names a tree gets once each component is
 * cleaned. One routine cleans a single component, and both the relative-path cleaner and the tree
 * check go through it, so they agree on every name. The check carries each directory's original
 * and cleaned paths side by side: listing needs the first, limits and clashes concern the second.
 * The first failure ends the walk and discards the renames gathered so far.
 */
#include "placement/tree_names.h"

#include <cerrno>
#include <unordered_set>

#include "base/sys.h"
#include "placement/clean.h"
#include "placement/move.h"

namespace shelver::placement {

namespace {

std::string joinRel(const std::string& rel, std::string_view name) {
    return rel.empty() ? std::string(name) : rel + "/" + std::string(name);
}

}  // namespace

std::string cleanEntryName(std::string_view name) {
    std::string cleaned = cleanName(name);
    if (cleaned.empty() || cleaned == "." || cleaned == ".." ||
        cleaned.find('/') != std::string::npos) {
        return "_";
    }
    return cleaned;
}

std::string cleanRelative(std::string_view rel) {
    std::string cleaned;
    while (!rel.empty()) {
        const size_t slash = rel.find('/');
        if (!cleaned.empty()) cleaned += '/';
        // Without a slash, substr takes all that is left; a trailing slash leaves `rel` empty and
        // adds no component.
        cleaned += cleanEntryName(rel.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rel.remove_prefix(slash + 1);
    }
    return cleaned;
}

Result<std::vector<RenamedEntry>> checkTreeNames(const std::string& walk, const std::string& shown,
                                                 const std::string& to, const FsTraits& traits) {
    struct Level {
        std::string rel;      // below the source's root
        std::string cleaned;  // below the destination's root
    };
    std::vector<RenamedEntry> renamed;
    std::vector<Level> stack{{"", ""}};
    while (!stack.empty()) {
        // Moved out before the pop, as the pushes below may reallocate the stack.
        const Level level = std::move(stack.back());
        stack.pop_back();
        const std::string dir = level.rel.empty() ? walk : walk + "/" + level.rel;
        const auto entries = TRY(listDirectory(dir));
        std::unordered_set<std::string> taken;  // the cleaned names, folded where that counts
        std::vector<Level> subdirectories;
        for (const DirEntry& entry : entries) {
            const std::string name = cleanEntryName(entry.name);
            const std::string rel = joinRel(level.rel, entry.name);
            const std::string cleaned = joinRel(level.cleaned, name);
            const std::string destination = to + "/" + cleaned;
            // A name may fill nameMax, but a path must stay below pathMax, leaving room for the
            // terminating null: with 4096, 4095 bytes pass.
            if (name.size() > traits.limits.nameMax ||
                destination.size() >= traits.limits.pathMax) {
                return failSystem(entry.isDirectory ? "mkdir" : "open", destination, ENAMETOOLONG);
            }
            // Even without folding, `a:b.txt` beside `a_b.txt` clashes here.
            if (!taken.insert(traits.foldsCase ? foldCase(name) : name).second) {
                return std::unexpected(alreadyExistsError(destination));
            }
            // Compares the entry's own name only, so unchanged entries below a renamed directory
            // are not listed.
            if (name != entry.name) renamed.push_back({shown + "/" + rel, destination});
            if (entry.isDirectory) subdirectories.push_back({rel, cleaned});
        }
        // Reversed onto the stack, so that they are entered in name order.
        for (auto d = subdirectories.rbegin(); d != subdirectories.rend(); ++d) {
            stack.push_back(std::move(*d));
        }
    }
    return renamed;
}

}  // namespace shelver::placement
