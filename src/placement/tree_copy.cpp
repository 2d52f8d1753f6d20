#include "placement/tree_copy.h"

#include <sys/stat.h>

#include <vector>

#include "base/path.h"
#include "base/sys.h"
#include "base/sys_lenient.h"
#include "base/termination.h"
#include "placement/placing.h"

namespace shelver::placement {

namespace {

std::string below(const std::string& directory, const std::string& rel) {
    return rel.empty() ? directory : directory + "/" + rel;
}

std::string joinRel(const std::string& rel, const std::string& name) {
    return rel.empty() ? name : rel + "/" + name;
}

// Errors of the calls made inside the temporary name the entry by its real destination.
Error shownAs(Error error, const std::string& temporary, const std::string& destination) {
    const size_t at = error.message.find(temporary);
    if (at != std::string::npos) error.message.replace(at, temporary.size(), destination);
    return error;
}

// One walk, shared by the check and the copy: depth first, each directory's entries in
// name order, a subdirectory entered after the files beside it, and revisited (`leave`)
// once everything below it is done.
template <typename Enter, typename Visit, typename Leave>
Status walkTree(const std::string& root, Enter&& enter, Visit&& visit, Leave&& leave) {
    struct Pending {
        std::string rel;
        struct stat st;
        bool listed;
    };
    std::vector<Pending> stack;
    stack.push_back({"", TRY(lstatPath(root)), false});
    while (!stack.empty()) {
        TRY(stopRequested());
        if (stack.back().listed) {
            TRY(leave(stack.back().rel, stack.back().st));
            stack.pop_back();
            continue;
        }
        stack.back().listed = true;
        const std::string rel = stack.back().rel;
        TRY(enter(rel, stack.back().st));
        const auto entries = TRY(listDirectory(below(root, rel)));
        std::vector<Pending> subdirectories;
        for (const DirEntry& entry : entries) {
            TRY(stopRequested());
            const std::string child = joinRel(rel, entry.name);
            const struct stat st = TRY(lstatPath(below(root, child)));
            if (S_ISDIR(st.st_mode)) {
                subdirectories.push_back({child, st, false});
                continue;
            }
            // Only bytes at rest and links cross; a FIFO, socket or device cannot.
            if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
                return failSystem("read", below(root, child), EINVAL);
            }
            TRY(visit(child, st));
        }
        // Reversed onto the stack, so that they are entered in name order.
        for (auto d = subdirectories.rbegin(); d != subdirectories.rend(); ++d) {
            stack.push_back(std::move(*d));
        }
    }
    return {};
}

class TreeCopy {
  public:
    TreeCopy(const std::string& from, const std::string& to, const std::string& temporary,
             const CreationModes& modes)
        : from_(from), to_(to), temporary_(temporary), modes_(modes), umask_(currentUmask()) {
        const auto own = statPath(temporary);
        if (own) temporaryId_ = {own->st_dev, own->st_ino};
    }

    Status run() {
        return walkTree(
            from_, [&](const std::string& rel, const struct stat& st) { return enter(rel, st); },
            [&](const std::string& rel, const struct stat& st) { return visit(rel, st); },
            [&](const std::string& rel, const struct stat& st) { return leave(rel, st); });
    }

  private:
    Error inTemporary(Error error) const { return shownAs(std::move(error), temporary_, to_); }

    Status enter(const std::string& rel, const struct stat& st) {
        // A destination inside the tree itself would copy its own copy.
        if (st.st_dev == temporaryId_.first && st.st_ino == temporaryId_.second) {
            return failSystem("rename", to_, EINVAL);
        }
        if (rel.empty()) return {};  // the temporary itself
        CreateAttempt made = makeDirectory(below(temporary_, rel), 0700);
        if (made.outcome != Creation::kDone) return std::unexpected(inTemporary(made.error));
        return {};
    }

    Status visit(const std::string& rel, const struct stat& st) {
        const std::string source = below(from_, rel);
        const std::string copy = below(temporary_, rel);
        const std::string shown = below(to_, rel);
        if (S_ISLNK(st.st_mode)) {
            const std::string target = TRY(readLink(source));
            CreateAttempt made = makeSymlink(target, copy);
            if (made.outcome != Creation::kDone) return std::unexpected(inTemporary(made.error));
            (void)copyTimesOfEntry(copy, st);  // not every file system keeps a link's times
            return {};
        }
        UniqueFd in = TRY(openNoFollow(source));
        CreateAttempt made = createExclusive(copy, st.st_mode & 0777);
        if (made.outcome != Creation::kDone) return std::unexpected(inTemporary(made.error));
        TRY(copyAllBytes(in, source, made.fd, shown));
        if (modes_.file) TRY(setModeOpenFile(made.fd, shown, *modes_.file));
        TRY(copyTimesOpenFileIfSupported(made.fd, shown, st));
        TRY(syncFile(made.fd, shown));
        return closeFile(made.fd, shown);
    }

    // A directory's own mode and times are set once its entries are written, as writing
    // them changes its times and a mode without write permission would refuse them. A file
    // system without them (FAT has no chmod) goes without, unless a mode was asked for.
    Status leave(const std::string& rel, const struct stat& st) {
        const std::string copy = below(temporary_, rel);
        const std::string shown = below(to_, rel);
        if (modes_.directory) {
            if (auto set = setMode(copy, *modes_.directory); !set) {
                return std::unexpected(inTemporary(set.error()));
            }
        } else if (auto set = setModeIfSupported(copy, st.st_mode & 0777 & ~umask_); !set) {
            return std::unexpected(inTemporary(set.error()));
        }
        if (auto set = copyTimesOfEntryIfSupported(copy, st); !set) {
            return std::unexpected(inTemporary(set.error()));
        }
        if (auto synced = syncDirectoryChecked(copy); !synced) {
            return std::unexpected(inTemporary(synced.error()));
        }
        return {};
    }

    const std::string& from_;
    const std::string& to_;
    const std::string& temporary_;
    const CreationModes& modes_;
    const mode_t umask_;
    std::pair<dev_t, ino_t> temporaryId_{0, 0};
};

}  // namespace

Status checkTreeCopyable(const std::string& walk, const std::string& shown) {
    const auto none = [](const std::string&, const struct stat&) -> Status { return {}; };
    if (auto checked = walkTree(walk, none, none, none); !checked) {
        return std::unexpected(shownAs(std::move(checked).error(), walk, shown));
    }
    return {};
}

Status moveTree(const std::string& from, const std::string& to, const CreationModes& modes) {
    const CleanupSection section;
    // Leftovers of stopped runs: beside the destination, and a source tree half removed
    // beside the source or in the tree itself, which would otherwise be copied along.
    sweepStaleTemporaries(std::string(directoryPart(to)));
    sweepStaleTemporaries(std::string(directoryPart(from)));
    sweepStaleTemporaries(from + "/");
    // Checked whole first, so that a tree that cannot cross fails before a byte is copied.
    TRY(checkTreeCopyable(from, from));
    TemporaryDirectory temp = TRY(createTemporaryDirectoryBeside(to));
    const auto copied = [&]() -> Status {
        TRY(TreeCopy(from, to, temp.path, modes).run());
        return placeTemporary(temp.path, to, EntryKind::kDirectory);
    }();
    if (!copied) {
        (void)removeTree(temp.path);  // under the lock, which goes with the descriptor
        temp.fd.reset();
        return copied;
    }
    syncDirectory(std::string(directoryPart(to)));
    temp.fd.reset();
    // Only now, with the whole copy on disk under its real name, does the source go: out of
    // sight first, so that a run killed while removing it leaves a temporary, which a later
    // run sweeps, not a partial tree under the source's name.
    std::string doomed = from;
    if (const auto hidden = temporaryNameBeside(from)) {
        if (renameNoReplace(from, *hidden).outcome == NoReplaceOutcome::kDone) doomed = *hidden;
    }
    const auto lock = openDirectoryNoFollow(doomed);
    if (lock) (void)lockExclusive(*lock, doomed);
    if (auto removed = removeTree(doomed); !removed) {
        return std::unexpected(shownAs(std::move(removed).error(), doomed, from));
    }
    return {};
}

}  // namespace shelver::placement
