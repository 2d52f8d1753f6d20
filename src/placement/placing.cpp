/*
 * Turns the outcomes of exclusive creates and no-replace renames into statuses, and gives a
 * finished temporary its real name. placeTemporary tries renamedNoReplace first and goes on to
 * moveWithoutNoReplace only when that answers false; a taken name ends it with the alreadyExists
 * error. reserveName and releaseReservation form a pair around a rename that has to replace the
 * reserved name.
 */
#include "placement/placing.h"

#include "base/sys.h"
#include "placement/placement_check.h"
#include "placement/without_noreplace.h"

namespace shelver::placement {

std::unexpected<Error> alreadyExists(const std::string& to) {
    return std::unexpected(alreadyExistsError(to));
}

Status createdAt(CreateAttempt& made, const std::string& to) {
    switch (made.outcome) {
        case Creation::kDone:
            return {};
        case Creation::kExists:
            return alreadyExists(to);
        case Creation::kFailed:
            return std::unexpected(std::move(made.error));
    }
    return alreadyExists(to);
}

// The descriptor of a created file goes with `reserved` on return; the name itself stays taken.
Status reserveName(const std::string& destination, EntryKind kind) {
    CreateAttempt reserved = kind == EntryKind::kDirectory ? makeDirectory(destination, 0700)
                                                           : createExclusive(destination, 0600);
    return createdAt(reserved, destination);
}

// `kind` must be the one reserved with, since it picks the removal call; a failed removal goes
// unreported.
void releaseReservation(const std::string& destination, EntryKind kind) {
    (void)(kind == EntryKind::kDirectory ? removeEmptyDirectory(destination)
                                         : removeFile(destination));
}

Result<bool> renamedNoReplace(const std::string& temporary, const std::string& to) {
    const RenameAttempt placed = renameNoReplace(temporary, to);
    switch (placed.outcome) {
        case NoReplaceOutcome::kDone:
            return true;
        case NoReplaceOutcome::kDestinationExists:
            return alreadyExists(to);
        case NoReplaceOutcome::kUnsupported:
            return false;
        // Crossing devices is an error here, not a cue to copy: false is kept for the missing
        // rename alone.
        case NoReplaceOutcome::kCrossDevice:
        case NoReplaceOutcome::kFailed:
            break;
    }
    return std::unexpected(placed.error);
}

Status placeTemporary(const std::string& temporary, const std::string& destination,
                      EntryKind kind) {
    if (TRY(renamedNoReplace(temporary, destination))) return {};
    // The temporary's modes are set already; its kind is its own.
    (void)kind;
    const struct stat own = TRY(lstatPath(temporary));
    return moveWithoutNoReplace(temporary, destination, own, {});
}

}  // namespace shelver::placement
