#include "placement/placing.h"

#include <set>

#include "base/sys.h"
#include "placement/move.h"
#include "placement/without_noreplace.h"

namespace shelver::placement {

Error alreadyExistsError(const std::string& path) {
    return fail("file already exists: " + path).error();
}

std::unexpected<Error> alreadyExists(const std::string& to) {
    return std::unexpected(alreadyExistsError(to));
}

void sweepStaleTemporaries(const std::string& directory) {
    // Only this process writes temporaries of its own, and it removes them itself.
    static std::set<std::string> swept;
    if (!swept.insert(directory).second) return;
    const auto entries = listDirectory(directory.empty() ? "." : directory);
    if (!entries) return;
    for (const DirEntry& entry : *entries) {
        if (!isTemporaryName(entry.name)) continue;
        const std::string path = directory + entry.name;
        const auto fd = entry.isDirectory ? openDirectoryNoFollow(path) : openNoFollow(path);
        // The lock is held until the temporary is gone, so that its writer, should it be
        // only just starting, sees its name taken away and picks another.
        if (!fd || !tryLockExclusive(*fd) || !stillNames(*fd, path)) continue;
        (void)(entry.isDirectory ? removeTree(path) : removeFile(path));
    }
}

Status reserveName(const std::string& destination, EntryKind kind) {
    CreateAttempt reserved = kind == EntryKind::kDirectory ? makeDirectory(destination, 0700)
                                                           : createExclusive(destination, 0600);
    switch (reserved.outcome) {
        case Creation::kDone:
            return {};
        case Creation::kExists:
            return alreadyExists(destination);
        case Creation::kFailed:
            return std::unexpected(std::move(reserved.error));
    }
    return alreadyExists(destination);
}

void releaseReservation(const std::string& destination, EntryKind kind) {
    (void)(kind == EntryKind::kDirectory ? removeEmptyDirectory(destination)
                                         : removeFile(destination));
}

Status placeTemporary(const std::string& temporary, const std::string& destination,
                      EntryKind kind) {
    const RenameAttempt placed = renameNoReplace(temporary, destination);
    switch (placed.outcome) {
        case NoReplaceOutcome::kDone:
            return {};
        case NoReplaceOutcome::kDestinationExists:
            return alreadyExists(destination);
        case NoReplaceOutcome::kUnsupported:
            break;
        case NoReplaceOutcome::kCrossDevice:
        case NoReplaceOutcome::kFailed:
            return std::unexpected(placed.error);
    }
    // The temporary's modes are set already; its kind is its own.
    (void)kind;
    const struct stat own = TRY(lstatPath(temporary));
    return moveWithoutNoReplace(temporary, destination, own, {});
}

}  // namespace shelver::placement
