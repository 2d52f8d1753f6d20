#include "placement/without_noreplace.h"

#include <vector>

#include "base/path.h"
#include "base/sys_lenient.h"
#include "base/termination.h"
#include "placement/placement_check.h"
#include "placement/placing.h"

namespace shelver::placement {

namespace {

// The mode a placed entry must have when one was asked for, else its own, which it gets
// where the file system keeps modes at all.
Status applyMode(const std::string& path, mode_t own, std::optional<mode_t> asked) {
    if (asked) return setMode(path, *asked);
    TRY(setModeIfSupported(path, own));
    return {};
}

// The source goes only once the new name is on disk: its directory synced, so that a crash
// cannot keep the removal and lose the name.
Status removeSourceOncePlaced(const std::string& from, const std::string& to) {
    syncDirectory(std::string(directoryPart(to)));
    return removeFile(from);
}

// A non-directory entry within one file system.
Status moveEntry(const std::string& from, const std::string& to, const struct stat& st,
                 const CreationModes& modes) {
    const LinkAttempt linked = linkIfSupported(from, to);
    switch (linked.outcome) {
        case LinkOutcome::kDone:
            TRY(removeSourceOncePlaced(from, to));
            if (S_ISREG(st.st_mode) && modes.file) TRY(setMode(to, *modes.file));
            return {};
        case LinkOutcome::kExists:
            return alreadyExists(to);
        case LinkOutcome::kRefused:
            break;
    }
    if (S_ISLNK(st.st_mode)) {
        const std::string target = TRY(readLink(from));
        CreateAttempt made = makeSymlink(target, to);
        TRY(createdAt(made, to));
        TRY(copyTimesOfEntryIfSupported(to, st));
        return removeSourceOncePlaced(from, to);
    }
    // A FIFO, socket or device has no bytes to write under a new name.
    TRY(checkFileCopyable(from, entryTypeOf(st.st_mode)));
    // Never through a link, nor another file: one swapped in since the lstat is not copied.
    UniqueFd in = TRY(openNoFollow(from));
    const struct stat open = TRY(statOpenFile(in, from));
    if (open.st_dev != st.st_dev || open.st_ino != st.st_ino) {
        return fail("open " + from + ": replaced during the move");
    }
    TRY(copyIntoNewName(in, from, open, to, modes.file));
    TRY(closeFile(in, from));
    return removeSourceOncePlaced(from, to);
}

// A directory made for entries to move into: exclusively, so that of racing runs only one
// has it. When a mode is asked for, a file system that cannot set one fails here, before
// any entry has moved.
Status makeFreshDirectory(const std::string& to, const CreationModes& modes) {
    TRY(reserveName(to, EntryKind::kDirectory));
    if (modes.directory) {
        if (auto set = setMode(to, 0700); !set) {
            releaseReservation(to, EntryKind::kDirectory);
            return set;
        }
    }
    return {};
}

// Moves the entries of `from` into the fresh directory `to`, depth first with an explicit
// stack; each directory gets its own mode and times once its entries are in (a mode without
// write permission would refuse them), and its source is removed once empty.
Status moveEntriesOneByOne(const std::string& from, const std::string& to, const struct stat& st,
                           const CreationModes& modes) {
    struct Level {
        std::string from, to;
        struct stat st;
        bool listed;
    };
    std::vector<Level> stack{{from, to, st, false}};
    while (!stack.empty()) {
        TRY(stopRequested());
        if (stack.back().listed) {
            const Level& done = stack.back();
            TRY(applyMode(done.to, done.st.st_mode & 07777, modes.directory));
            TRY(copyTimesOfEntryIfSupported(done.to, done.st));
            // The fresh directory's own name on disk before its source goes.
            syncDirectory(std::string(directoryPart(done.to)));
            TRY(removeEmptyDirectory(done.from));
            stack.pop_back();
            continue;
        }
        stack.back().listed = true;
        const std::string levelFrom = stack.back().from, levelTo = stack.back().to;
        const auto entries = TRY(listDirectory(levelFrom));
        std::vector<Level> subdirectories;
        for (const DirEntry& entry : entries) {
            TRY(stopRequested());
            const std::string source = levelFrom + "/" + entry.name;
            const std::string destination = levelTo + "/" + entry.name;
            const struct stat own = TRY(lstatPath(source));
            if (S_ISDIR(own.st_mode)) {
                TRY(makeFreshDirectory(destination, modes));
                subdirectories.push_back({source, destination, own, false});
                continue;
            }
            TRY(moveEntry(source, destination, own, modes));
        }
        // Reversed onto the stack, so that they are entered in name order.
        for (auto d = subdirectories.rbegin(); d != subdirectories.rend(); ++d) {
            stack.push_back(std::move(*d));
        }
    }
    return {};
}

}  // namespace

Status moveWithoutNoReplace(const std::string& from, const std::string& to, const struct stat& st,
                            const CreationModes& modes) {
    if (!S_ISDIR(st.st_mode)) return moveEntry(from, to, st, modes);
    // Into itself, the entries would follow each other down without end.
    const std::string resolved = TRY(resolvePath(from));
    const auto parent = resolvePath(
        std::string(directoryPart(to)).empty() ? std::string(".") : std::string(directoryPart(to)));
    if (parent && (*parent + "/").starts_with(resolved + "/")) {
        return failSystem("rename", to, EINVAL);
    }
    // Not renamed over the fresh directory even where that is allowed: ntfs-3g then leaves
    // a stray entry beside a name longer than 237 bytes.
    TRY(makeFreshDirectory(to, modes));
    return moveEntriesOneByOne(from, to, st, modes);
}

Status copyIntoNewName(const UniqueFd& in, const std::string& source, const struct stat& st,
                       const std::string& to, std::optional<mode_t> fileMode) {
    CreateAttempt made = createExclusive(to, st.st_mode & 0777);
    TRY(createdAt(made, to));
    const auto write = [&]() -> Status {
        TRY(copyAllBytes(in, source, made.fd, to));
        if (fileMode) {
            TRY(setModeOpenFile(made.fd, to, *fileMode));
        } else {
            TRY(setModeOpenFileIfSupported(made.fd, to, st.st_mode & 07777));
        }
        TRY(copyTimesOpenFileIfSupported(made.fd, to, st));
        TRY(syncFile(made.fd, to));
        const struct stat written = TRY(statOpenFile(made.fd, to));
        if (written.st_size != st.st_size) return failSystem("write", to, EIO);
        TRY(closeFile(made.fd, to));
        // rclone uploads on close: what it has now is what stays.
        const struct stat kept = TRY(statPath(to));
        if (kept.st_size != st.st_size) return failSystem("write", to, EIO);
        return {};
    };
    if (auto written = write(); !written) {
        made.fd.reset();  // closed before it is removed, or rclone writes it back
        (void)removeFile(to);
        return written;
    }
    return {};
}

Status placeTemporaryFile(Temporary& temp, const UniqueFd& in, const struct stat& st,
                          const std::string& source, const std::string& to,
                          const CreationModes& modes) {
    if (TRY(renamedNoReplace(temp.path(), to))) return {};
    // From here the temporary is done with whatever happens: closed, then removed.
    const auto discard = [&]() -> Status {
        const std::string path = temp.path();
        UniqueFd fd = temp.release();
        const Status closed = closeFile(fd, to);
        (void)removeFile(path);
        return closed;
    };
    const LinkAttempt linked = linkIfSupported(temp.path(), to);
    switch (linked.outcome) {
        case LinkOutcome::kDone:
            return discard();
        case LinkOutcome::kExists:
            return alreadyExists(to);
        case LinkOutcome::kRefused:
            break;
    }
    TRY(discard());
    return copyIntoNewName(in, source, st, to, modes.file);
}

}  // namespace shelver::placement
