#include "placement/tree_copy.h"

#include <sys/stat.h>

#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/fs_query.h"
#include "base/path.h"
#include "base/sys.h"
#include "base/sys_lenient.h"
#include "base/termination.h"
#include "placement/fs_traits.h"
#include "placement/placing.h"
#include "placement/syncer.h"
#include "placement/temporaries.h"
#include "placement/tree_names.h"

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

// What an entry is, as far as the copy cares: the type bits of its mode.
mode_t typeOf(const struct stat& st) {
    return st.st_mode & S_IFMT;
}

bool sameEntry(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && typeOf(a) == typeOf(b);
}

// An entry that is no longer what the walk found: swapped (for a link, say) by someone else.
Error changedError(const std::string& path) {
    return Error{"read " + path + ": changed type during the copy"};
}

// An open that failed on an entry the walk has just seen: when the entry now is of another
// type (the no-follow open refuses a link, the directory open a file) it changed under the
// walk; otherwise the open's own error stands.
Error openFailure(const UniqueFd& dir, const std::string& name, const std::string& path,
                  const struct stat& seen, Error error) {
    const auto now = lstatAt(dir, name, path);
    if (now && typeOf(*now) != typeOf(seen)) return changedError(path);
    return error;
}

// Each entry's type as the check walk found it, by its path below the tree's root.
using SeenTypes = std::unordered_map<std::string, mode_t>;

// One walk, shared by the check and the copy: depth first, each directory's entries in
// name order, a subdirectory entered after the files beside it, and revisited (`leave`)
// once everything below it is done. Every directory is opened without following a link,
// relative to its parent's descriptor, and listed through it, so a subdirectory swapped for a
// link is never entered; `visit` gets the open directory holding the entry. With `seen`, an
// entry whose type is not the one found there fails the walk.
template <typename Enter, typename Visit, typename Leave>
Status walkTree(const EntryAt& rootEntry, const SeenTypes* seen, Enter&& enter, Visit&& visit,
                Leave&& leave) {
    const std::string& root = rootEntry.shown;
    struct Pending {
        std::string rel;
        std::string name;  // within the parent
        size_t parent;     // index of the parent on the stack
        struct stat st;
        UniqueFd fd;  // once entered
        bool listed;
    };
    const auto changed = [&](const std::string& rel, const struct stat& st) {
        if (seen == nullptr) return false;
        const auto found = seen->find(rel);
        return found != seen->end() && found->second != typeOf(st);
    };
    std::vector<Pending> stack;
    {
        UniqueFd top = TRY(openEntryDirectoryNoFollow(rootEntry));
        const struct stat st = TRY(statOpenFile(top, root));
        // A root opened once already (the download) must be that directory still.
        if (rootEntry.identity && std::pair{st.st_dev, st.st_ino} != *rootEntry.identity) {
            return std::unexpected(changedError(root));
        }
        stack.push_back({"", "", 0, st, std::move(top), false});
    }
    while (!stack.empty()) {
        TRY(stopRequested());
        if (stack.back().listed) {
            TRY(leave(stack.back().rel, stack.back().st));
            stack.pop_back();
            continue;
        }
        const size_t at = stack.size() - 1;
        const std::string rel = stack[at].rel;
        const std::string path = below(root, rel);
        if (!stack[at].fd) {
            const Pending& parent = stack[stack[at].parent];
            auto opened = openDirectoryNoFollowAt(parent.fd, stack[at].name, path);
            if (!opened) {
                return std::unexpected(openFailure(parent.fd, stack[at].name, path, stack[at].st,
                                                   std::move(opened).error()));
            }
            const struct stat now = TRY(statOpenFile(*opened, path));
            if (!sameEntry(now, stack[at].st)) return std::unexpected(changedError(path));
            stack[at].fd = std::move(*opened);
        }
        stack[at].listed = true;
        TRY(enter(rel, stack[at].st));
        const auto entries = TRY(listOpenDirectory(stack[at].fd, path));
        std::vector<Pending> subdirectories;
        for (const DirEntry& entry : entries) {
            TRY(stopRequested());
            const std::string child = joinRel(rel, entry.name);
            const std::string childPath = below(root, child);
            const struct stat st = TRY(lstatAt(stack[at].fd, entry.name, childPath));
            if (changed(child, st)) return std::unexpected(changedError(childPath));
            if (S_ISDIR(st.st_mode)) {
                subdirectories.push_back({child, entry.name, at, st, UniqueFd(), false});
                continue;
            }
            // Only bytes at rest and links cross; a FIFO, socket or device cannot.
            if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
                return failSystem("read", childPath, EINVAL);
            }
            TRY(visit(stack[at].fd, entry.name, child, st));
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
    TreeCopy(const EntryAt& from, const std::string& to, const std::string& temporary,
             const CreationModes& modes, const SeenTypes& seen)
        : from_(from),
          to_(to),
          temporary_(temporary),
          modes_(modes),
          seen_(seen),
          umask_(currentUmask()),
          // Some FUSE drivers lose track of names while several files are written into one
          // directory at once: there the copying thread syncs the files itself, once the
          // last is written.
          syncer_(!onFuse(temporary)) {
        const auto own = statPath(temporary);
        if (own) temporaryId_ = {own->st_dev, own->st_ino};
    }

    // The links the destination could not hold, below the tree's root.
    const std::vector<std::string>& refused() const { return refused_; }

    Status run() {
        return walkTree(
            from_, &seen_,
            [&](const std::string& rel, const struct stat& st) { return enter(rel, st); },
            [&](const UniqueFd& dir, const std::string& name, const std::string& rel,
                const struct stat& st) { return visit(dir, name, rel, st); },
            [&](const std::string& rel, const struct stat& st) { return leave(rel, st); });
    }

  private:
    Error inTemporary(Error error) const { return shownAs(std::move(error), temporary_, to_); }
    // Where the entry at `rel` below the source is copied: its names cleaned on the way.
    std::string copied(const std::string& rel) const {
        return below(temporary_, cleanRelative(rel));
    }

    Status enter(const std::string& rel, const struct stat& st) {
        // A destination inside the tree itself would copy its own copy.
        if (st.st_dev == temporaryId_.first && st.st_ino == temporaryId_.second) {
            return failSystem("rename", to_, EINVAL);
        }
        if (rel.empty()) return {};  // the temporary itself
        CreateAttempt made = makeDirectory(copied(rel), 0700);
        if (made.outcome != Creation::kDone) return std::unexpected(inTemporary(made.error));
        return {};
    }

    Status visit(const UniqueFd& dir, const std::string& name, const std::string& rel,
                 const struct stat& st) {
        const std::string source = below(from_.shown, rel);
        const std::string copy = copied(rel);
        const std::string shown = below(to_, cleanRelative(rel));
        if (S_ISLNK(st.st_mode)) {
            auto target = readLinkAt(dir, name, source);
            if (!target) return std::unexpected(openFailure(dir, name, source, st, target.error()));
            CreateAttempt made = makeSymlink(*target, copy);
            if (made.outcome == Creation::kFailed && refusesLinks(made.error, copy)) {
                refused_.push_back(rel);
                return {};
            }
            if (made.outcome != Creation::kDone) return std::unexpected(inTemporary(made.error));
            (void)copyTimesOfEntry(copy, st);  // not every file system keeps a link's times
            return {};
        }
        // Names of one file within the tree stay names of one file.
        const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
        if (st.st_nlink > 1) {
            if (const auto first = linked_.find(id); first != linked_.end()) {
                CreateAttempt made = makeHardLink(copied(first->second), copy);
                if (made.outcome != Creation::kDone) {
                    return std::unexpected(inTemporary(made.error));
                }
                return {};
            }
        }
        auto in = openNoFollowAt(dir, name, source);
        if (!in) return std::unexpected(openFailure(dir, name, source, st, in.error()));
        const struct stat now = TRY(statOpenFile(*in, source));
        if (!sameEntry(now, st)) return std::unexpected(changedError(source));
        CreateAttempt made = createExclusive(copy, st.st_mode & 0777);
        if (made.outcome != Creation::kDone) return std::unexpected(inTemporary(made.error));
        TRY(copyAllBytes(*in, source, made.fd, shown));
        if (modes_.file) TRY(setModeOpenFile(made.fd, shown, *modes_.file));
        TRY(copyTimesOpenFileIfSupported(made.fd, shown, now));
        // Synced while the next files are copied, and waited for once, at the end.
        if (written_.size() >= kMaxHeld) TRY(syncOldest());
        const int fd = made.fd.get();
        written_.push_back({std::move(made.fd), shown});
        syncer_.add(fd);
        if (st.st_nlink > 1) linked_.emplace(id, rel);
        return {};
    }

  public:
    // Every file and directory of the copy on disk: run once the last one is written.
    Status syncAll() {
        TRY(stopRequested());
        while (!written_.empty()) TRY(syncOldest());
        for (const std::string& copy : directories_) {
            if (auto synced = syncDirectoryChecked(copy); !synced) {
                return std::unexpected(inTemporary(synced.error()));
            }
        }
        return {};
    }

  private:
    Status syncOldest() {
        Written& oldest = written_.front();
        if (const int err = syncer_.takeOldest(); err != 0) {
            return failSystem("sync", oldest.shown, err);
        }
        TRY(closeFile(oldest.fd, oldest.shown));
        written_.pop_front();
        return {};
    }

    // A directory's own mode and times are set once its entries are written, as writing
    // them changes its times and a mode without write permission would refuse them. A file
    // system without them (FAT has no chmod) goes without, unless a mode was asked for.
    Status leave(const std::string& rel, const struct stat& st) {
        const std::string copy = copied(rel);
        const std::string shown = below(to_, cleanRelative(rel));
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
        directories_.push_back(copy);
        return {};
    }

    struct IdHash {
        size_t operator()(const std::pair<dev_t, ino_t>& id) const {
            return std::hash<ino_t>{}(id.second) ^ (std::hash<dev_t>{}(id.first) << 1);
        }
    };

    const EntryAt& from_;
    const std::string& to_;
    const std::string& temporary_;
    const CreationModes& modes_;
    const SeenTypes& seen_;
    const mode_t umask_;
    std::pair<dev_t, ino_t> temporaryId_{0, 0};
    // Each file with more than one name that has been copied: where its copy is.
    std::unordered_map<std::pair<dev_t, ino_t>, std::string, IdHash> linked_;
    // Files written and not yet synced, oldest first, held open so that the sync reports
    // what their writeback met; at most kMaxHeld, to bound the descriptors.
    static constexpr size_t kMaxHeld = 64;
    struct Written {
        UniqueFd fd;
        std::string shown;
    };
    std::deque<Written> written_;
    // After written_, so that it lets go of their descriptors before they close.
    Syncer syncer_;
    // The directories of the copy, each once its entries are written: deepest first.
    std::vector<std::string> directories_;
    std::vector<std::string> refused_;
};

// Removes the tree at `dir` but the entries at `kept` (paths below the tree's root) and the
// directories that hold them; true when something was kept. Each directory is opened
// relative to its parent without following a link, and its entries removed through it.
Result<bool> removeTreeBut(const EntryAt& dir, const std::unordered_set<std::string>& kept,
                           const std::string& rel = "") {
    if (rel.empty()) TRY(checkIdentity(dir, "remove"));
    const auto opened = std::make_shared<const UniqueFd>(TRY(openEntryDirectoryNoFollow(dir)));
    bool keeps = false;
    for (const DirEntry& entry : TRY(listOpenDirectory(*opened, dir.shown))) {
        const std::string child = joinRel(rel, entry.name);
        const EntryAt at{opened->get(), entry.name, dir.shown + "/" + entry.name, std::nullopt,
                         opened};
        if (kept.contains(child)) {
            keeps = true;
        } else if (entry.isDirectory) {
            if (TRY(removeTreeBut(at, kept, child))) {
                keeps = true;
            } else {
                TRY(removeEmptyDirectoryEntry(at));
            }
        } else {
            TRY(removeFileEntry(at));
        }
    }
    return keeps;
}

// The check: every entry can cross; each one's type is noted in `seen` when given.
Status checkWalk(const EntryAt& walk, SeenTypes* seen) {
    const auto none = [](const std::string&, const struct stat&) -> Status { return {}; };
    return walkTree(
        walk, nullptr,
        [&](const std::string& rel, const struct stat& st) -> Status {
            if (seen != nullptr) seen->emplace(rel, typeOf(st));
            return {};
        },
        [&](const UniqueFd&, const std::string&, const std::string& rel,
            const struct stat& st) -> Status {
            if (seen != nullptr) seen->emplace(rel, typeOf(st));
            return {};
        },
        none);
}

}  // namespace

Status checkTreeCopyable(const std::string& walk, const std::string& shown) {
    if (auto checked = checkWalk(plainPath(walk), nullptr); !checked) {
        return std::unexpected(shownAs(std::move(checked).error(), walk, shown));
    }
    return {};
}

Status moveTree(const std::string& from, const std::string& to, const CreationModes& modes,
                std::vector<std::string>& linksLeft) {
    return moveTree(plainPath(from), to, modes, linksLeft);
}

Status moveTree(const EntryAt& fromEntry, const std::string& to, const CreationModes& modes,
                std::vector<std::string>& linksLeft) {
    const CleanupSection section;
    const std::string& from = fromEntry.shown;
    // Leftovers of stopped runs: beside the destination, and a source tree half removed
    // beside the source or in the tree itself, which would otherwise be copied along.
    sweepStaleTemporaries(std::string(directoryPart(to)));
    sweepStaleTemporaries(std::string(directoryPart(from)));
    sweepStaleTemporaries(from + "/");
    // Checked whole first, so that a tree that cannot cross fails before a byte is copied.
    SeenTypes seen;
    TRY(checkWalk(fromEntry, &seen));
    Temporary temp = TRY(createTemporaryDirectoryBeside(to));
    TreeCopy copy(fromEntry, to, temp.path(), modes, seen);
    TRY(copy.run());
    TRY(copy.syncAll());
    TRY(placeTemporary(temp.path(), to, EntryKind::kDirectory));
    UniqueFd placed = temp.release();
    syncDirectory(std::string(directoryPart(to)));
    placed.reset();
    if (!copy.refused().empty()) {
        // What stays keeps its place, so the source is cleared where it is, not out of sight.
        const std::unordered_set<std::string> kept(copy.refused().begin(), copy.refused().end());
        TRY(removeTreeBut(fromEntry, kept));
        for (const std::string& rel : copy.refused()) linksLeft.push_back(below(from, rel));
        return {};
    }
    // Only now, with the whole copy on disk under its real name, does the source go: out of
    // sight first, so that a run killed while removing it leaves a temporary, which a later
    // run sweeps, not a partial tree under the source's name.
    // Both relative to the directory the source is an entry of, so that a link swapped in
    // for a folder above it is never followed.
    EntryAt doomed = fromEntry;
    if (const auto hidden = temporaryNameBeside(from)) {
        const std::string hiddenName(ownName(*hidden));
        if (renameWithinNoReplace(fromEntry, hiddenName, *hidden).outcome ==
            NoReplaceOutcome::kDone) {
            doomed.name = hiddenName;
            doomed.shown = *hidden;
        }
    }
    doomed.identity.reset();
    const auto lock = openEntryDirectoryNoFollow(doomed);
    if (lock) (void)lockExclusive(*lock, doomed.shown);
    if (auto removed = removeTreeEntry(doomed); !removed) {
        return std::unexpected(shownAs(std::move(removed).error(), doomed.shown, from));
    }
    return {};
}

}  // namespace shelver::placement
