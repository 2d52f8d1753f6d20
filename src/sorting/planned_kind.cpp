// The planned state's look at what the destination's kind of file system refuses: modes
// and symbolic links.
#include <algorithm>
#include <cerrno>

#include "base/path.h"
#include "placement/copy_foresight.h"
#include "sorting/planned_state.h"

namespace shelver::sorting {

bool PlannedState::leavesLink(const Known& own, const std::string& toKey) const {
    if (own.type != placement::EntryType::kLink) return false;
    const auto device = deviceAbove(toKey);
    if (!device || *device == own.device) return false;
    const placement::FsTraits* traits = traitsAbove(toKey);
    return traits != nullptr && !traits->kind.holdsLinks;
}

void PlannedState::noteLinkLeft(std::string path) {
    // A link a pass leaves is met again by the next.
    if (std::find(linksLeft_.begin(), linksLeft_.end(), path) == linksLeft_.end()) {
        linksLeft_.push_back(std::move(path));
    }
}

// The chmods of a move come in this order: each parent directory it creates (with
// LIBRARY_DIR_MODE), then the entry itself: a file placed (LIBRARY_FILE_MODE); a directory
// made afresh on its own file system (LIBRARY_DIR_MODE), its entries moved in one by one;
// or a tree copied from another, in the copy's order.
Status PlannedState::checkKind(const std::string& from, const std::string& fromKey,
                               const Known& own, const std::string& to, const std::string& toKey,
                               std::vector<std::string>& links) const {
    const placement::FsTraits* traits = traitsAbove(toKey);
    if (traits == nullptr) return {};
    const placement::FsKind& kind = traits->kind;
    const auto device = deviceAbove(toKey);
    const bool crosses = device && *device != own.device;
    // Only a directory's place is asked: a file's is not needed.
    const auto where =
        own.type == placement::EntryType::kDirectory ? whereNow(fromKey) : std::nullopt;
    const bool treeOnDisk = where && lstatPath(*where);
    const auto directoryRefusal = modes_.directory
                                      ? placement::modeRefusal(kind.modes, *modes_.directory, true)
                                      : std::nullopt;
    const auto fileRefusal =
        modes_.file ? placement::modeRefusal(kind.modes, *modes_.file, false) : std::nullopt;

    if (directoryRefusal) {
        const std::string parent(directoryPart(to));
        for (size_t pos = 0; pos < parent.size();) {
            while (pos < parent.size() && parent[pos] == '/') ++pos;
            if (pos >= parent.size()) break;
            const size_t end = parent.find('/', pos);
            const std::string prefix = parent.substr(0, end);
            pos = end;
            const std::string key = keyOf(prefix);
            if (directories_.contains(key) || statKey(key, Links::kFollow)) continue;
            return failSystem("chmod", prefix, *directoryRefusal);
        }
    }
    if (own.type == placement::EntryType::kLink) return {};
    if (own.type != placement::EntryType::kDirectory) {
        if (fileRefusal && own.type == placement::EntryType::kFile)
            return failSystem("chmod", to, *fileRefusal);
        return {};
    }
    if (!crosses) {
        // The kernel's drivers rename a directory whole, keeping its modes as they are.
        if (kind.modes.fileMask) return {};
        if (directoryRefusal) return failSystem("chmod", to, *directoryRefusal);
        if (!fileRefusal || !treeOnDisk) return {};
    } else if (!treeOnDisk || (!directoryRefusal && !fileRefusal && kind.holdsLinks)) {
        return {};
    }
    const auto seen = TRY(placement::foreseeTreeCopy(*where, to, fileRefusal.has_value(),
                                                     crosses && directoryRefusal.has_value()));
    if (seen.refusedChmod) {
        return failSystem(
            "chmod", *seen.refusedChmod,
            (seen.refusedIsDirectory ? directoryRefusal : fileRefusal).value_or(EPERM));
    }
    if (crosses && !kind.holdsLinks) {
        for (const std::string& link : seen.links) links.push_back(from + "/" + link);
    }
    return {};
}

}  // namespace shelver::sorting
