#include "placement/move.h"

#include <sys/stat.h>

#include <utility>

#include "base/log.h"
#include "base/path.h"
#include "base/sys.h"
#include "base/sys_lenient.h"
#include "base/termination.h"
#include "placement/clean.h"
#include "placement/fs_traits.h"
#include "placement/placement_check.h"
#include "placement/placer.h"
#include "placement/placing.h"
#include "placement/temporaries.h"
#include "placement/tree_copy.h"
#include "placement/without_noreplace.h"

namespace shelver::placement {

namespace {

// The copy-and-delete fallback for a rename of a regular file that failed.
Status moveFile(const EntryAt& source, const std::string& destination, const CreationModes& modes);

bool isDanglingLink(const std::string& path) {
    const auto link = lstatPath(path);
    return link && S_ISLNK(link->st_mode) && !statPath(path);
}

// A renamed regular file gets the file mode; a renamed directory or link keeps its own.
Status applyFileMode(const std::string& to, const CreationModes& modes) {
    if (!modes.file) return {};
    const struct stat st = TRY(lstatPath(to));
    if (S_ISREG(st.st_mode)) TRY(setMode(to, *modes.file));
    return {};
}

// A link crosses as a link: its target is never read. Created straight under its real
// name, which fails rather than replaces, so no temporary is needed.
Status moveLink(const EntryAt& from, const std::string& to, const struct stat& st) {
    const std::string target = TRY(readLinkEntry(from));
    CreateAttempt made = makeSymlink(target, to);
    if (made.outcome == Creation::kExists && isDanglingLink(to)) {
        TRY(removeFile(to));
        made = makeSymlink(target, to);
    }
    TRY(createdAt(made, to));
    (void)copyTimesOfEntry(to, st);  // not every file system keeps a link's times
    syncDirectory(std::string(directoryPart(to)));
    return removeFileEntry(from);
}

// A rename that failed on one file system: only its cause, no copy, which could not remove
// the source where the rename could not either and would leave the file in both places. A
// refusal says which side refused it, the source's directory or the destination's.
Status renameFailure(const EntryAt& from, const RenameAttempt& failed) {
    switch (failed.err) {
        case EACCES:
        case EPERM:
        case EROFS:
            TRY(checkWritableParent(from, "rename", from.shown));
            break;
        case ENOENT:
            // The source gone (another run took it): said of the source, as the plan says it.
            if (!lstatEntry(from)) return failSystem("open", from.shown, ENOENT);
            break;
        default:
            break;
    }
    return std::unexpected(failed.error);
}

// The rename failed across file systems: carry the entry over by copying, as its type
// allows. Both directories must allow the change first: a copy whose source cannot be
// removed afterwards would leave the file in both places.
Status moveAcross(const EntryAt& from, const std::string& to, const CreationModes& modes,
                  const RenameAttempt& failed, std::vector<std::string>& linksLeft) {
    const bool crosses = failed.outcome == NoReplaceOutcome::kCrossDevice;
    if (crosses) {
        TRY(checkWritableParent(from, "rename", from.shown));
        TRY(checkWritableDirectory(std::string(directoryPart(to)), "rename", to));
    }
    const auto own = lstatEntry(from);
    // A source that is gone is left to the file copy, whose open tells why.
    const EntryType type = own ? entryTypeOf(own->st_mode) : EntryType::kFile;
    const RenameFate fate = crosses ? RenameFate::kCrossesDevices : RenameFate::kFails;
    switch (TRY(carryOf(to, type, fate))) {
        case Carry::kRename:
        case Carry::kRenameError:
            return std::unexpected(failed.error);
        case Carry::kLink:
            return moveLink(from, to, *own);
        case Carry::kTree:
            return moveTree(from, to, modes, linksLeft);
        case Carry::kFileCopy:
            return moveFile(from, to, modes);
    }
    std::unreachable();
}

// Without the no-replace rename nothing is renamed over a name, not even a reservation of
// it: see moveWithoutNoReplace.
Status renameOverReservation(const EntryAt& from, const std::string& to,
                             const CreationModes& modes) {
    const auto own = lstatEntry(from);
    if (!own) return moveFile(from, to, modes);  // for the error of the open
    return moveWithoutNoReplace(from.shown, to, *own, modes);
}

// Makes sure the parent directory of a (cleaned) destination exists; the directories it
// creates get exactly `directoryMode` when one is given, and are added to `created`.
Status ensureDirectoryPath(const std::string& to, std::optional<mode_t> directoryMode,
                           std::vector<std::string>& created) {
    const std::string parent = std::string(directoryPart(to));
    // No '/' at all: the parent is the working directory, which exists.
    if (parent.empty()) return {};
    // It refuses what checkParents refuses, with the same error: the deepest level that
    // exists is the first, from the top, that is not a directory.
    return makeDirectories(parent, 0777, directoryMode, &created);
}

}  // namespace

Status move(const std::string& from, const std::string& to, const CreationModes& modes) {
    return Placer(modes).move(from, to);
}

Status Placer::moveNow(const EntryAt& from, const std::string& rawTo, Destination known) {
    // A stop signal waits for the move to finish or to undo what it half did.
    const CleanupSection section;
    // One that came during an earlier move stops the run before this one.
    TRY(stopRequested());
    const std::string to = cleanPath(rawTo);
    // Refused as existing before any parent is made, whether or not the directory it names
    // has been created yet.
    TRY(checkDestination(to, known == Destination::kUnchecked && statPath(to)));
    const std::string_view parent = directoryPart(to);
    const bool parentKnown = parents_.contains(parent);
    if (!parentKnown) {
        TRY(ensureDirectoryPath(to, modes_.directory, created_));
        parents_.emplace(parent);
    }
    if (printLogs) {
        std::string line;
        line.reserve(from.shown.size() + to.size() + 16);
        line.append("moving \"").append(from.shown).append("\" => \"").append(to).append("\"");
        logProgress(line);
    }

    // The entry given by its identity (the download itself) must still be the one opened.
    TRY(checkIdentity(from, "rename"));
    // The no-replace rename keeps the promise even when two runs race for one name.
    RenameAttempt attempt =
        knownToCross(from, to)
            ? RenameAttempt{NoReplaceOutcome::kCrossDevice, systemError("rename", to, EXDEV), EXDEV}
            : renameNoReplaceFrom(from, to);
    if (parentKnown && attempt.outcome == NoReplaceOutcome::kFailed) {
        // The directory may have gone since it was made sure of: once more, as if unknown.
        if (const auto known = parents_.find(parent); known != parents_.end())
            parents_.erase(known);
        TRY(ensureDirectoryPath(to, modes_.directory, created_));
        parents_.emplace(parent);
        attempt = renameNoReplaceFrom(from, to);
    }
    if (auto joined = joinBatch(from, to, attempt)) return std::move(*joined);
    Status moved = finishMove(from, to, modes_, attempt, linksLeft_);
    if (!moved && refusesLinks(moved.error(), to)) linksLeft_.push_back(from.shown);
    return moved;
}

Status finishMove(const std::string& from, const std::string& to, const CreationModes& modes,
                  const RenameAttempt& attempt, std::vector<std::string>& linksLeft) {
    return finishMove(plainPath(from), to, modes, attempt, linksLeft);
}

Status finishMove(const EntryAt& from, const std::string& to, const CreationModes& modes,
                  const RenameAttempt& attempt, std::vector<std::string>& linksLeft) {
    switch (attempt.outcome) {
        case NoReplaceOutcome::kDone:
            return applyFileMode(to, modes);
        case NoReplaceOutcome::kDestinationExists:
            // A dangling symbolic link does not count as existing: replace it.
            if (isDanglingLink(to)) {
                const RenameAttempt over = renameReplacingFrom(from, to);
                if (over.outcome == NoReplaceOutcome::kDone) return applyFileMode(to, modes);
                if (over.outcome != NoReplaceOutcome::kCrossDevice) {
                    return renameFailure(from, over);
                }
                return moveAcross(from, to, modes, over, linksLeft);
            }
            return alreadyExists(to);
        case NoReplaceOutcome::kUnsupported:
            return renameOverReservation(from, to, modes);
        case NoReplaceOutcome::kCrossDevice:
            return moveAcross(from, to, modes, attempt, linksLeft);
        case NoReplaceOutcome::kFailed:
            return renameFailure(from, attempt);
    }
    std::unreachable();
}

namespace {

Status moveFile(const EntryAt& from, const std::string& destination, const CreationModes& modes) {
    const CleanupSection section;
    const std::string& source = from.shown;
    // Never through a link: one swapped in since the lstat fails the open.
    UniqueFd in = TRY(openEntryNoFollow(from));
    const struct stat st = TRY(statOpenFile(in, source));
    TRY(checkFileCopyable(source, entryTypeOf(st.st_mode)));

    sweepStaleTemporaries(std::string(directoryPart(destination)));
    // The copy is written under a hidden temporary name and renamed into place
    // only once complete and on disk, so a crash never leaves a truncated file
    // under the real name.
    Temporary temp = TRY(createTemporaryBeside(destination, st.st_mode & 0777));
    TRY(copyAllBytes(in, source, temp.fd(), destination));
    if (modes.file) TRY(setModeOpenFile(temp.fd(), destination, *modes.file));
    TRY(copyTimesOpenFileIfSupported(temp.fd(), destination, st));
    TRY(syncFile(temp.fd(), destination));
    TRY(placeTemporaryFile(temp, in, st, source, destination, modes));
    // Closed only now: the lock on the temporary lasts until it has its real name.
    UniqueFd placed = temp.release();
    syncDirectory(std::string(directoryPart(destination)));
    TRY(closeFile(placed, destination));

    TRY(closeFile(in, source));
    TRY(removeFileEntry(from));
    return {};
}

}  // namespace

}  // namespace shelver::placement
