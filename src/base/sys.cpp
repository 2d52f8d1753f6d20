/*
 * Wraps the Linux calls for files, directories, links, locks and copying, and turns errno into
 * error values or small outcome enums. The common path is a check for a NUL in the name, the call
 * itself under retryEintr, and then errno read before anything else can change it. Entries are
 * named either by path or by an EntryAt, a directory descriptor with a name below it, so that a
 * directory already open need not be looked up again. Larger jobs (listing, making a chain of
 * directories, removing a tree, copying a file with holes) are built from these steps.
 */
#include "base/sys.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <limits>
#include <memory>

#include "base/path.h"
#include "base/termination.h"

namespace shelver {

namespace {

// A path with a NUL inside would reach the kernel cut short: "a\0b" would act on "a". Callers
// answer EINVAL instead of touching the wrong entry.
bool hasNul(const std::string& path) {
    return path.find('\0') != std::string::npos;
}

// Repeats f while it fails with EINTR. Errno is left as the last call set it, so a caller must
// read it before making another call. f has to report failure as a negative number and be fit to
// run again from its start.
template <typename F>
auto retryEintr(F&& f) {
    for (;;) {
        auto r = f();
        if (r >= 0 || errno != EINTR) return r;
    }
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this check, assigning an object to itself would close its descriptor and leave it
    // empty.
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

void UniqueFd::reset() {
    if (fd_ >= 0) {
        ::close(fd_);  // a close after EINTR must not be retried on Linux
        // Forgetting the number keeps a second reset from closing it again, when the kernel may
        // already have given it to another file.
        fd_ = -1;
    }
}

// O_NONBLOCK keeps the open from waiting when the path is a FIFO that has no writer. A symbolic
// link is followed.
Result<UniqueFd> openForReading(const std::string& path) {
    if (hasNul(path)) return failSystem("open", path, EINVAL);
    const int fd =
        retryEintr([&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return failSystem("open", path, errno);
    return UniqueFd(fd);
}

// Absence is a success with an empty optional. ENOENT alone counts as absence, which takes in a
// link whose target is missing; a refused permission or a file in the middle of the path stays an
// error.
Result<std::optional<UniqueFd>> openForReadingIfExists(const std::string& path) {
    if (hasNul(path)) return failSystem("open", path, EINVAL);
    const int fd =
        retryEintr([&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
    if (fd >= 0) return std::optional<UniqueFd>(UniqueFd(fd));
    if (errno == ENOENT) return std::optional<UniqueFd>();
    return failSystem("open", path, errno);
}

// Follows links, so the result describes the target; lstatPath describes the link itself.
Result<struct stat> statPath(const std::string& path) {
    if (hasNul(path)) return failSystem("stat", path, EINVAL);
    struct stat st {};
    if (retryEintr([&] { return ::stat(path.c_str(), &st); }) != 0) {
        return failSystem("stat", path, errno);
    }
    return st;
}

Result<struct stat> lstatPath(const std::string& path) {
    if (hasNul(path)) return failSystem("lstat", path, EINVAL);
    struct stat st {};
    if (retryEintr([&] { return ::lstat(path.c_str(), &st); }) != 0) {
        return failSystem("lstat", path, errno);
    }
    return st;
}

// Asks the descriptor, so the answer holds for the opened file even if its path has been renamed
// or replaced since. The path serves the error text alone.
Result<struct stat> statOpenFile(const UniqueFd& fd, const std::string& path) {
    struct stat st {};
    if (retryEintr([&] { return ::fstat(fd.get(), &st); }) != 0) {
        return failSystem("stat", path, errno);
    }
    return st;
}

namespace {

// Reads the directory open at `fd` to its end, from where its position is, straight from
// the kernel: a directory stream would ask for the descriptor's status and flags first and
// want a descriptor of its own to close.
Result<std::vector<DirEntry>> readEntries(int fd, const std::string& path) {
    std::vector<DirEntry> entries;
    constexpr size_t kBufferSize = 32768;  // as a directory stream's
    const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
    for (;;) {
        // Each call fills the buffer with as many whole records as fit and moves the directory's
        // position past them; 0 means the end.
        const ssize_t got = retryEintr([&] { return ::getdents64(fd, buffer.get(), kBufferSize); });
        // A directory removed meanwhile may answer so: it ends, as a directory stream's does.
        if (got == 0 || (got < 0 && errno == ENOENT)) break;
        if (got < 0) return failSystem("readdirent", path, errno);
        for (ssize_t at = 0; at < got;) {
            dirent64 e;
            // A record is as long as its name needs and may be shorter than a dirent64, so copying
            // the whole structure could read past the data received. The fixed head is copied and
            // the name, which ends in a NUL, is read in place.
            std::memcpy(&e, buffer.get() + at, offsetof(dirent64, d_name));
            const char* const nameAt = buffer.get() + at + offsetof(dirent64, d_name);
            // Moved on before the tests below, since their `continue` would otherwise meet the
            // same record again without end.
            at += e.d_reclen;
            const std::string_view name(nameAt);
            if (name == "." || name == "..") continue;
            bool isDir = e.d_type == DT_DIR;
            // Some file systems leave the type out, so it is asked for here. An entry that cannot
            // be looked at counts as no directory, and so does a link to a directory, as in the
            // DT_DIR case.
            if (e.d_type == DT_UNKNOWN) {
                struct stat st {};
                isDir = ::fstatat(fd, nameAt, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            entries.push_back(DirEntry{std::string(name), isDir});
        }
    }
    // The kernel gives entries in the file system's own order. Sorting by bytes makes the result
    // repeatable, and PackedListing::find relies on this order for its binary search.
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return entries;
}

}  // namespace

// A link to a directory is followed; O_DIRECTORY makes anything else fail at the open instead of
// at the first read.
Result<std::vector<DirEntry>> listDirectory(const std::string& path) {
    if (hasNul(path)) return failSystem("open", path, EINVAL);
    const int fd = retryEintr(
        [&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return failSystem("open", path, errno);
    // readEntries merely borrows the descriptor; this owner closes it on success and on failure
    // alike.
    const UniqueFd own(fd);
    return readEntries(fd, path);
}

// The descriptor stays open and belongs to the caller, its position left where reading stopped.
// `shown` is used in error texts.
Result<std::vector<DirEntry>> listOpenDirectory(const UniqueFd& dir, const std::string& shown) {
    // From its start, wherever an earlier listing left the position.
    (void)::lseek(dir.get(), 0, SEEK_SET);
    return readEntries(dir.get(), shown);
}

// Makes the missing levels of `path` from the top down. `mode` is narrowed by the umask as mkdir
// does, while `exact` is set afterwards with chmod, on the directories made here and not on those
// found. `made` receives the new ones, parents first; after an error it still holds what was made
// before, and nothing is taken back.
Status makeDirectories(const std::string& path, mode_t mode, std::optional<mode_t> exact,
                       std::vector<std::string>* made) {
    if (hasNul(path)) return failSystem("mkdir", path, EINVAL);
    // The usual case, a parent that exists already, costs one call.
    struct stat whole {};
    // A failure here is not reported: the path may simply be missing, and a lasting obstacle shows
    // again in the mkdir below.
    const bool wholeFound = ::stat(path.c_str(), &whole) == 0;
    if (wholeFound && S_ISDIR(whole.st_mode)) return {};
    // The prefixes: "/a/b/c/" has "/a", "/a/b", "/a/b/c".
    std::vector<size_t> ends;
    // Collects where each element ends, skipping runs of slashes: "/a//b/" gives 2 and 5, so the
    // prefixes are "/a" and "/a//b".
    for (size_t pos = 0; pos < path.size();) {
        while (pos < path.size() && path[pos] == '/') ++pos;
        if (pos >= path.size()) break;
        // With no further slash, find gives npos, which min turns into the length of the path.
        pos = std::min(path.find('/', pos), path.size());
        ends.push_back(pos);
    }
    // The deepest that exists, looked for from the bottom up: a new album below an existing
    // artist costs a call or two, not one per level of the library's own path. Every prefix
    // above one that exists is a directory, or the walk to it would have failed.
    size_t first = 0;
    for (size_t i = ends.size(); i-- > 0;) {
        const std::string prefix = path.substr(0, ends[i]);
        // The whole path was looked at already, unless a slash ended it.
        if (prefix.size() == path.size()) {
            // Known to be missing or out of reach, so the search goes on with its parent.
            if (!wholeFound) continue;
            // A directory would have returned at the top, so what was found is something else.
            return failSystem("mkdir", prefix, ENOTDIR);
        }
        struct stat st {};
        // Whatever the reason for the failure, the next shorter prefix is tried.
        if (::stat(prefix.c_str(), &st) != 0) continue;
        if (!S_ISDIR(st.st_mode)) return failSystem("mkdir", prefix, ENOTDIR);
        // If "/a" exists and "/a/b/c" is wanted, the search stops at index 0 and making starts at
        // index 1, "/a/b". When no prefix exists, first stays 0.
        first = i + 1;
        break;
    }
    for (size_t i = first; i < ends.size(); ++i) {
        const std::string prefix = path.substr(0, ends[i]);
        struct stat st {};
        if (retryEintr([&] { return ::mkdir(prefix.c_str(), mode); }) != 0) {
            // Kept aside because the stat below may overwrite errno.
            const int err = errno;
            // Another process may have created it in the meantime.
            if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                // A directory made by someone else is accepted as it is: it is not added to `made`
                // and its mode is not changed.
                continue;
            }
            return failSystem("mkdir", prefix, err);
        }
        // Recorded before the chmod, so a directory whose mode cannot be set is still known to the
        // caller as new.
        if (made != nullptr) made->push_back(prefix);
        if (exact) {
            // A set-group-ID parent gives its bit to the new directory, so that the
            // library's group carries on down; the exact mode keeps it, as `mkdir -m` does.
            mode_t wanted = *exact;
            // The directory just made is asked for the bit: an exact mode of 0755 below a
            // set-group-ID parent becomes 02755. If the stat fails, the exact mode is used alone.
            if (::stat(prefix.c_str(), &st) == 0) wanted |= st.st_mode & S_ISGID;
            if (::chmod(prefix.c_str(), wanted) != 0) return failSystem("chmod", prefix, errno);
        }
    }
    return {};
}

namespace {

RenameAttempt classifyRenameError(int err, const std::string& to);

// Turns the result of a rename call into an outcome. It must come straight after the call, since
// it takes errno from there; the raw value is kept in `err` beside the message.
RenameAttempt classifyRename(int result, const std::string& to) {
    if (result == 0) return {NoReplaceOutcome::kDone, {}};
    const int err = errno;
    RenameAttempt attempt = classifyRenameError(err, to);
    attempt.err = err;
    return attempt;
}

RenameAttempt classifyRenameError(int err, const std::string& to) {
    switch (err) {
        case EEXIST:
        // Renaming onto a directory that is not empty may be answered with either of these two
        // codes.
        case ENOTEMPTY:
            return {NoReplaceOutcome::kDestinationExists, systemError("rename", to, err)};
        // A file system that does not know the rename flag answers EINVAL, but so does moving a
        // directory into itself. The outcome therefore says that this kind of rename was refused,
        // not why.
        case EINVAL:
        case ENOSYS:
        case EOPNOTSUPP:
            return {NoReplaceOutcome::kUnsupported, systemError("rename", to, err)};
        // A rename changes names within one file system; between two of them the data itself would
        // have to be copied. A separate outcome lets the caller tell this from other failures.
        case EXDEV:
            return {NoReplaceOutcome::kCrossDevice, systemError("rename", to, err)};
        default:
            return {NoReplaceOutcome::kFailed, systemError("rename", to, err)};
    }
}

}  // namespace

// RENAME_NOREPLACE makes the kernel test the destination and rename in one step, so a file that
// appears there at the last moment is not overwritten, as it could be with a separate test
// beforehand.
RenameAttempt renameNoReplace(const std::string& from, const std::string& to) {
    if (hasNul(from) || hasNul(to)) {
        return {NoReplaceOutcome::kFailed, systemError("rename", to, EINVAL)};
    }
    return classifyRename(retryEintr([&] {
                              return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                                                 RENAME_NOREPLACE);
                          }),
                          to);
}

// An existing destination file is replaced in one step, so its name leads to either the old or the
// new file. A destination directory with entries still comes back as kDestinationExists.
RenameAttempt renameReplacing(const std::string& from, const std::string& to) {
    if (hasNul(from) || hasNul(to)) {
        return {NoReplaceOutcome::kFailed, systemError("rename", to, EINVAL)};
    }
    RenameAttempt attempt =
        classifyRename(retryEintr([&] { return ::rename(from.c_str(), to.c_str()); }), to);
    // A plain rename has no flag to refuse: EINVAL here is a real failure (into itself).
    if (attempt.outcome == NoReplaceOutcome::kUnsupported)
        attempt.outcome = NoReplaceOutcome::kFailed;
    return attempt;
}

namespace {

// Shared by calls that return 0 on success and by open, which returns a descriptor, hence the test
// for 0 or more. The attempt's own descriptor is left empty here. A name already taken is told
// apart from the other failures.
CreateAttempt classifyCreation(int result, std::string_view op, const std::string& path) {
    if (result >= 0) return {Creation::kDone, {}, UniqueFd()};
    const int err = errno;
    return {err == EEXIST ? Creation::kExists : Creation::kFailed, systemError(op, path, err),
            UniqueFd()};
}

}  // namespace

// Makes one level: a missing parent is a failure, and an entry of whatever kind at the path gives
// kExists.
CreateAttempt makeDirectory(const std::string& path, mode_t mode) {
    if (hasNul(path)) return {Creation::kFailed, systemError("mkdir", path, EINVAL), UniqueFd()};
    return classifyCreation(retryEintr([&] { return ::mkdir(path.c_str(), mode); }), "mkdir", path);
}

// O_EXCL makes the open fail if the name exists in any form, even as a link to nothing, so a
// descriptor returned here belongs to a file this call created.
CreateAttempt createExclusive(const std::string& path, mode_t mode) {
    if (hasNul(path)) return {Creation::kFailed, systemError("open", path, EINVAL), UniqueFd()};
    const int fd = retryEintr([&] {
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    });
    // Classified first, while errno still belongs to the open; the descriptor is handed over
    // afterwards.
    CreateAttempt attempt = classifyCreation(fd, "open", path);
    if (fd >= 0) attempt.fd = UniqueFd(fd);
    return attempt;
}

// The target is stored as text and need not exist. The path is where the link is made and is what
// errors name.
CreateAttempt makeSymlink(const std::string& target, const std::string& path) {
    if (hasNul(path) || hasNul(target)) {
        return {Creation::kFailed, systemError("symlink", path, EINVAL), UniqueFd()};
    }
    return classifyCreation(retryEintr([&] { return ::symlink(target.c_str(), path.c_str()); }),
                            "symlink", path);
}

// readlink does not say when it has cut the text, so a buffer filled to the brim is taken as
// possibly cut and the call is repeated with twice the room. A target of 300 bytes fills the first
// 256, then fits into 512 and is trimmed to 300.
Result<std::string> readLink(const std::string& path) {
    if (hasNul(path)) return failSystem("readlink", path, EINVAL);
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return failSystem("readlink", path, errno);
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            return target;
        }
        // Ends the doubling: a buffer of 1 MiB is still doubled once, and a result that fills 2
        // MiB is refused.
        if (target.size() > (1u << 20)) return failSystem("readlink", path, ENAMETOOLONG);
        target.resize(target.size() * 2);
    }
}

// A link as the last element makes the open fail; links in the directories before it are still
// followed.
Result<UniqueFd> openNoFollow(const std::string& path) {
    if (hasNul(path)) return failSystem("open", path, EINVAL);
    const int fd = retryEintr(
        [&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return failSystem("open", path, errno);
    return UniqueFd(fd);
}

// Opens the path if its last element is a directory itself; a link to a directory is refused,
// unlike in openDirectory.
Result<UniqueFd> openDirectoryNoFollow(const std::string& path) {
    if (hasNul(path)) return failSystem("open", path, EINVAL);
    const int fd = retryEintr([&] {
        return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    });
    if (fd < 0) return failSystem("open", path, errno);
    return UniqueFd(fd);
}

// The name is looked up in the open directory, so the answer is not changed by a rename of that
// directory or of one above it. `shown` is the path that error texts give.
Result<struct stat> lstatAt(const UniqueFd& dir, const std::string& name,
                            const std::string& shown) {
    if (hasNul(name)) return failSystem("lstat", shown, EINVAL);
    struct stat st {};
    if (retryEintr([&] { return ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) !=
        0) {
        return failSystem("lstat", shown, errno);
    }
    return st;
}

namespace {

// The common body of the two openers below: `flags` can add a demand such as O_DIRECTORY, while
// O_NOFOLLOW is set in either case.
Result<UniqueFd> openAt(const UniqueFd& dir, const std::string& name, const std::string& shown,
                        int flags) {
    if (hasNul(name)) return failSystem("open", shown, EINVAL);
    const int fd = retryEintr([&] {
        return ::openat(dir.get(), name.c_str(),
                        flags | O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    });
    if (fd < 0) return failSystem("open", shown, errno);
    return UniqueFd(fd);
}

}  // namespace

Result<UniqueFd> openNoFollowAt(const UniqueFd& dir, const std::string& name,
                                const std::string& shown) {
    return openAt(dir, name, shown, 0);
}

Result<UniqueFd> openDirectoryNoFollowAt(const UniqueFd& dir, const std::string& name,
                                         const std::string& shown) {
    return openAt(dir, name, shown, O_DIRECTORY);
}

// Grows its buffer as readLink does, since a full buffer may hold a cut target.
Result<std::string> readLinkAt(const UniqueFd& dir, const std::string& name,
                               const std::string& shown) {
    if (hasNul(name)) return failSystem("readlink", shown, EINVAL);
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(dir.get(), name.c_str(), target.data(), target.size());
        if (n < 0) return failSystem("readlink", shown, errno);
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            return target;
        }
        if (target.size() > (1u << 20)) return failSystem("readlink", shown, ENAMETOOLONG);
        target.resize(target.size() * 2);
    }
}

// Wraps an ordinary path so that the functions taking an EntryAt work on it: AT_FDCWD makes a
// relative name start at the working directory. Without an identity, checkIdentity lets it pass.
EntryAt plainPath(const std::string& path) {
    return EntryAt{AT_FDCWD, path, path, std::nullopt, nullptr};
}

Result<struct stat> lstatEntry(const EntryAt& entry) {
    if (hasNul(entry.name)) return failSystem("lstat", entry.shown, EINVAL);
    struct stat st {};
    if (retryEintr([&] {
            return ::fstatat(entry.dir, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
        }) != 0) {
        return failSystem("lstat", entry.shown, errno);
    }
    return st;
}

namespace {

// Unlike openAt, this adds no O_NOFOLLOW of its own, so the caller's flags decide whether a link
// as the last element is followed.
Result<UniqueFd> openEntry(const EntryAt& entry, int flags) {
    if (hasNul(entry.name)) return failSystem("open", entry.shown, EINVAL);
    const int fd = retryEintr([&] {
        return ::openat(entry.dir, entry.name.c_str(), flags | O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    });
    if (fd < 0) return failSystem("open", entry.shown, errno);
    return UniqueFd(fd);
}

}  // namespace

// No extra flags: a link is followed and its target opened, where openEntryNoFollow would fail.
Result<UniqueFd> openForReadingAt(const EntryAt& entry) {
    return openEntry(entry, 0);
}

Result<UniqueFd> openEntryNoFollow(const EntryAt& entry) {
    return openEntry(entry, O_NOFOLLOW);
}

Result<UniqueFd> openEntryDirectoryNoFollow(const EntryAt& entry) {
    return openEntry(entry, O_DIRECTORY | O_NOFOLLOW);
}

// The counterpart of readLink for an EntryAt, with the same doubling and the same limit.
Result<std::string> readLinkEntry(const EntryAt& entry) {
    if (hasNul(entry.name)) return failSystem("readlink", entry.shown, EINVAL);
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(entry.dir, entry.name.c_str(), target.data(), target.size());
        if (n < 0) return failSystem("readlink", entry.shown, errno);
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            return target;
        }
        if (target.size() > (1u << 20)) return failSystem("readlink", entry.shown, ENAMETOOLONG);
        target.resize(target.size() * 2);
    }
}

// Compares device and inode with those noted in the entry. Both are needed, as inode numbers
// repeat between file systems. An entry without an identity passes, and one that can no longer be
// looked at counts as replaced.
Status checkIdentity(const EntryAt& entry, std::string_view op) {
    if (!entry.identity) return {};
    struct stat st {};
    if (!hasNul(entry.name) &&
        ::fstatat(entry.dir, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_dev == entry.identity->first && st.st_ino == entry.identity->second) {
        return {};
    }
    return fail(std::string(op) + " " + entry.shown + ": replaced since it was opened");
}

// The source is looked up below from.dir, the destination as an ordinary path. An entry that no
// longer has its noted identity is not renamed: the attempt is kFailed and carries the message of
// checkIdentity.
RenameAttempt renameNoReplaceFrom(const EntryAt& from, const std::string& to) {
    if (hasNul(from.name) || hasNul(to)) {
        return {NoReplaceOutcome::kFailed, systemError("rename", to, EINVAL)};
    }
    if (auto same = checkIdentity(from, "rename"); !same) {
        return {NoReplaceOutcome::kFailed, std::move(same).error()};
    }
    return classifyRename(retryEintr([&] {
                              return ::renameat2(from.dir, from.name.c_str(), AT_FDCWD, to.c_str(),
                                                 RENAME_NOREPLACE);
                          }),
                          to);
}

RenameAttempt renameReplacingFrom(const EntryAt& from, const std::string& to) {
    if (hasNul(from.name) || hasNul(to)) {
        return {NoReplaceOutcome::kFailed, systemError("rename", to, EINVAL)};
    }
    if (auto same = checkIdentity(from, "rename"); !same) {
        return {NoReplaceOutcome::kFailed, std::move(same).error()};
    }
    RenameAttempt attempt = classifyRename(
        retryEintr([&] { return ::renameat(from.dir, from.name.c_str(), AT_FDCWD, to.c_str()); }),
        to);
    // As in renameReplacing, this call passes no flag, so EINVAL is about the paths and must not
    // read as "unsupported".
    if (attempt.outcome == NoReplaceOutcome::kUnsupported)
        attempt.outcome = NoReplaceOutcome::kFailed;
    return attempt;
}

// Source and new name both lie in from.dir, so the entry gets another name in the same directory.
// `shownTo` stands for the destination in errors.
RenameAttempt renameWithinNoReplace(const EntryAt& from, const std::string& newName,
                                    const std::string& shownTo) {
    if (hasNul(from.name) || hasNul(newName)) {
        return {NoReplaceOutcome::kFailed, systemError("rename", shownTo, EINVAL)};
    }
    return classifyRename(retryEintr([&] {
                              return ::renameat2(from.dir, from.name.c_str(), from.dir,
                                                 newName.c_str(), RENAME_NOREPLACE);
                          }),
                          shownTo);
}

// Returns 0 or an errno value. Adding or removing a name needs both write and search permission on
// the directory, and AT_EACCESS asks for the effective user, whose rights the later operation will
// be judged by. The empty string means the working directory, which suits what directoryPart gives
// for a bare name.
int writeAccessError(const std::string& directory) {
    if (hasNul(directory)) return EINVAL;
    if (retryEintr([&] {
            return ::faccessat(AT_FDCWD, directory.empty() ? "." : directory.c_str(), W_OK | X_OK,
                               AT_EACCESS);
        }) != 0) {
        return errno;
    }
    return 0;
}

Status checkWritableDirectory(const std::string& directory, std::string_view op,
                              const std::string& shown) {
    if (const int err = writeAccessError(directory); err != 0) return failSystem(op, shown, err);
    return {};
}

// Finds the directory that holds the entry in one of two ways. For a plain path it is cut from the
// name: "/m/a" gives "/m/", and "a" gives "", the working directory. Otherwise it is the open
// directory itself, asked for as ".".
Status checkWritableParent(const EntryAt& entry, std::string_view op, const std::string& shown) {
    if (entry.dir == AT_FDCWD) {
        return checkWritableDirectory(std::string(directoryPart(entry.name)), op, shown);
    }
    if (retryEintr([&] { return ::faccessat(entry.dir, ".", W_OK | X_OK, AT_EACCESS); }) != 0) {
        return failSystem(op, shown, errno);
    }
    return {};
}

// Without AT_REMOVEDIR the call refuses a directory, and for a link it removes the link and leaves
// the target.
Status removeFileEntry(const EntryAt& entry) {
    if (hasNul(entry.name)) return failSystem("remove", entry.shown, EINVAL);
    if (retryEintr([&] { return ::unlinkat(entry.dir, entry.name.c_str(), 0); }) != 0) {
        return failSystem("remove", entry.shown, errno);
    }
    return {};
}

Status removeEmptyDirectoryEntry(const EntryAt& entry) {
    if (hasNul(entry.name)) return failSystem("remove", entry.shown, EINVAL);
    // Comes before the removal, so that a directory put in the place of the one opened is left
    // alone.
    TRY(checkIdentity(entry, "remove"));
    // AT_REMOVEDIR removes a directory that has no entries; one that still has some is an error
    // and stays.
    if (retryEintr([&] { return ::unlinkat(entry.dir, entry.name.c_str(), AT_REMOVEDIR); }) != 0) {
        return failSystem("remove", entry.shown, errno);
    }
    return {};
}

// Removes the entry and, if it is a directory, all that is below it. An entry that is already gone
// counts as removed. The first real error ends the walk, with what was removed until then gone and
// the rest in place.
Status removeTreeEntry(const EntryAt& entry) {
    if (hasNul(entry.name)) return failSystem("remove", entry.shown, EINVAL);
    // Depth first with an explicit stack of open directories: each is listed through its
    // descriptor, its files unlinked there, its subdirectories stacked, and it is removed from
    // its parent once empty, on the second visit.
    struct Pending {
        UniqueFd fd;  // the directory, once opened
        // Borrowed, not owned: it belongs to the caller's entry or to the Pending one level up,
        // which stays on the stack until its children are done.
        int parent;   // the descriptor it is an entry of
        std::string name;
        std::string shown;
        bool listed;
    };
    // ENOENT is taken as success, since another process may be removing the same tree.
    const auto removeAt = [](int dir, const std::string& name, const std::string& shown,
                             int flags) -> Status {
        if (retryEintr([&] { return ::unlinkat(dir, name.c_str(), flags); }) != 0 &&
            errno != ENOENT) {
            return failSystem("remove", shown, errno);
        }
        return {};
    };
    {
        struct stat st {};
        // Looks at the entry without following it, so a link to a directory is unlinked as a link
        // and its target's contents are not walked.
        if (::fstatat(entry.dir, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return {};
            return failSystem("remove", entry.shown, errno);
        }
        if (!S_ISDIR(st.st_mode)) return removeAt(entry.dir, entry.name, entry.shown, 0);
    }
    std::deque<Pending> stack;  // a deque: the parents' descriptors stay where they are
    stack.push_back({UniqueFd(), entry.dir, entry.name, entry.shown, false});
    while (!stack.empty()) {
        Pending& top = stack.back();
        if (top.listed) {
            // Moved out before the pop, which destroys the element; name, shown path and
            // descriptor are still needed for the removal.
            const Pending done = std::move(top);
            stack.pop_back();
            TRY(removeAt(done.parent, done.name, done.shown, AT_REMOVEDIR));
            continue;
        }
        // Marks the first visit. When this entry is on top again, the subdirectories stacked above
        // it have been dealt with and it can be removed.
        top.listed = true;
        auto opened = openEntry(EntryAt{top.parent, top.name, top.shown, std::nullopt, nullptr},
                                O_DIRECTORY | O_NOFOLLOW);
        if (!opened) {
            // Gone meanwhile (another remover): nothing left to do here.
            if (::faccessat(top.parent, top.name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0) {
                stack.pop_back();
                continue;
            }
            // It is still there but cannot be opened, so the error of the open is what counts.
            return std::unexpected(opened.error());
        }
        top.fd = std::move(*opened);
        const auto entries = TRY(listOpenDirectory(top.fd, top.shown));
        // The number its subdirectories will hold as their parent; it stays open until this
        // directory has been removed.
        const int here = top.fd.get();
        const std::string shown = top.shown;
        for (const DirEntry& e : entries) {
            const std::string child = shown + "/" + e.name;
            if (e.isDirectory) {
                // Stacked without being opened: a directory is opened when its turn comes, so the
                // descriptors in use grow with the depth of the tree and not with its width.
                stack.push_back({UniqueFd(), here, e.name, child, false});
            } else {
                TRY(removeAt(here, e.name, child, 0));
            }
        }
    }
    return {};
}

// With flags of 0 a symbolic link at `existing` is linked itself rather than the file it leads to.
// Both paths must lie on one file system, else the attempt is kFailed.
CreateAttempt makeHardLink(const std::string& existing, const std::string& path) {
    if (hasNul(existing) || hasNul(path)) {
        return {Creation::kFailed, systemError("link", path, EINVAL), UniqueFd()};
    }
    return classifyCreation(
        retryEintr([&] { return ::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, path.c_str(), 0); }),
        "link", path);
}

// Follows a link to a directory; openDirectoryNoFollow is the one that refuses it.
Result<UniqueFd> openDirectory(const std::string& path) {
    if (hasNul(path)) return failSystem("open", path, EINVAL);
    const int fd = retryEintr(
        [&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return failSystem("open", path, errno);
    return UniqueFd(fd);
}

// Follows links and sets the mode as given: the umask applies when something is created, not to
// chmod.
Status setMode(const std::string& path, mode_t mode) {
    if (hasNul(path)) return failSystem("chmod", path, EINVAL);
    if (retryEintr([&] { return ::chmod(path.c_str(), mode); }) != 0) {
        return failSystem("chmod", path, errno);
    }
    return {};
}

Status setModeOpenFile(const UniqueFd& fd, const std::string& path, mode_t mode) {
    if (retryEintr([&] { return ::fchmod(fd.get(), mode); }) != 0) {
        return failSystem("chmod", path, errno);
    }
    return {};
}

Status copyTimesOpenFile(const UniqueFd& fd, const std::string& path, const struct stat& st) {
    // The order is fixed by the call: access time first, then modification time, both with their
    // nanoseconds.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (retryEintr([&] { return ::futimens(fd.get(), times); }) != 0) {
        return failSystem("utimens", path, errno);
    }
    return {};
}

// Sets the times of the entry itself, so for a link its own times change and the target's do not.
Status copyTimesOfEntry(const std::string& path, const struct stat& st) {
    if (hasNul(path)) return failSystem("utimens", path, EINVAL);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (retryEintr(
            [&] { return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW); }) != 0) {
        return failSystem("utimens", path, errno);
    }
    return {};
}

// The mask can be read through umask only by setting another, so it is set to 0 and put back at
// once. It belongs to the whole process, and files made by other threads in between would get
// their mode unmasked.
mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Waits until the lock is free, and starts waiting again after a signal. An flock lock goes with
// the open file and ends when its last descriptor is closed. It binds just those who ask for it as
// well.
Status lockExclusive(const UniqueFd& fd, const std::string& path) {
    if (retryEintr([&] { return ::flock(fd.get(), LOCK_EX); }) != 0) {
        return failSystem("lock", path, errno);
    }
    return {};
}

// False both when the lock is held elsewhere and when locking fails; tryLockExclusiveOnce tells
// these apart.
bool tryLockExclusive(const UniqueFd& fd) {
    return retryEintr([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) == 0;
}

LockAttempt tryLockExclusiveOnce(const UniqueFd& fd, const std::string& path) {
    if (retryEintr([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) == 0) {
        return {LockTry::kLocked, {}};
    }
    const int err = errno;
    switch (err) {
        // Held through another open of the file: an expected answer, so it carries no error text.
        case EWOULDBLOCK:
            return {LockTry::kBusy, {}};
        // These are grouped as "locking does not work here", so that a caller can treat them
        // differently from a real failure.
        case EOPNOTSUPP:
        case ENOLCK:
        case EINVAL:
            return {LockTry::kUnsupported, systemError("lock", path, err)};
        default:
            return {LockTry::kFailed, systemError("lock", path, err)};
    }
}

// True while the path leads to the very file that is open, by device and inode. A path that was
// removed or now names another file gives false, as does a link, even one to the same file,
// because lstat looks at the link.
bool stillNames(const UniqueFd& fd, const std::string& path) {
    struct stat open {
    }, named{};
    return !hasNul(path) && ::fstat(fd.get(), &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

Status fillRandom(std::span<unsigned char> out, std::string_view op, std::string_view path) {
    const ssize_t got = retryEintr([&] { return ::getrandom(out.data(), out.size(), 0); });
    if (got < 0) return failSystem(op, path, errno);
    // A short answer is reported as EIO and not filled up by another call. Requests of up to 256
    // bytes are not cut short by the kernel, so callers should stay within that.
    if (static_cast<size_t>(got) != out.size()) return failSystem(op, path, EIO);
    return {};
}

// A file that is already gone is an error here; removeIfPresent is the form that accepts it.
Status removeFile(const std::string& path) {
    if (hasNul(path)) return failSystem("remove", path, EINVAL);
    if (retryEintr([&] { return ::unlink(path.c_str()); }) != 0) {
        return failSystem("remove", path, errno);
    }
    return {};
}

Status removeEmptyDirectory(const std::string& path) {
    if (hasNul(path)) return failSystem("remove", path, EINVAL);
    if (retryEintr([&] { return ::rmdir(path.c_str()); }) != 0) {
        return failSystem("remove", path, errno);
    }
    return {};
}

namespace {

enum class Removal { kFile, kDirectory };

// For use in a tree walk, where an entry listed a moment ago may have been removed by someone
// else.
Status removeIfPresent(const std::string& path, Removal kind) {
    const int r = retryEintr(
        [&] { return kind == Removal::kFile ? ::unlink(path.c_str()) : ::rmdir(path.c_str()); });
    if (r != 0 && errno != ENOENT) return failSystem("remove", path, errno);
    return {};
}

}  // namespace

// The same walk as removeTreeEntry, but by path: no descriptors are held between steps, and each
// level is looked up anew from its full path. A missing path is a success.
Status removeTree(const std::string& path) {
    if (hasNul(path)) return failSystem("remove", path, EINVAL);
    // Depth first with an explicit stack: each directory is listed, its entries removed or
    // stacked, and removed itself once empty on the second visit.
    struct Pending {
        std::string path;
        bool listed;
    };
    std::vector<Pending> stack{{path, false}};
    while (!stack.empty()) {
        Pending& top = stack.back();
        struct stat st {};
        if (!top.listed) {
            // lstat keeps a link from being taken for the directory it leads to; it is removed as
            // a file below.
            if (::lstat(top.path.c_str(), &st) != 0) {
                if (errno != ENOENT) return failSystem("remove", top.path, errno);
                stack.pop_back();
                continue;
            }
            if (!S_ISDIR(st.st_mode)) {
                TRY(removeIfPresent(top.path, Removal::kFile));
                stack.pop_back();
                continue;
            }
            top.listed = true;
            // A copy, because stacking a child may move the vector's elements and leave `top`
            // pointing at freed memory. `top` is not used again in this round.
            const std::string dir = top.path;
            auto entries = listDirectory(dir);
            if (!entries) {
                // If the directory still exists, the listing failed for a reason worth reporting;
                // if not, someone else removed it and there is nothing left to do.
                if (::access(dir.c_str(), F_OK) == 0) return std::unexpected(entries.error());
                stack.pop_back();
                continue;
            }
            for (const DirEntry& e : *entries) {
                const std::string child = dir + "/" + e.name;
                if (e.isDirectory) {
                    stack.push_back({child, false});
                } else {
                    TRY(removeIfPresent(child, Removal::kFile));
                }
            }
            continue;
        }
        // Back on top, so its stacked subdirectories are gone and its files were removed on the
        // first visit. An entry added since then makes this fail.
        TRY(removeIfPresent(top.path, Removal::kDirectory));
        stack.pop_back();
    }
    return {};
}

namespace {

// A chunk short enough that a stop signal is answered within a moment.
constexpr size_t kCopyChunk = 8 << 20;

Status writeFailure(const std::string& outPath, int err) {
    return failSystem("write", outPath, err);
}

// The plain loop's buffer: large enough that the calls cost little beside the bytes they
// move, small enough to stay in the processor's cache; made at its first use in a copy.
constexpr size_t kCopyBuffer = 256 << 10;

// Copies [from, to) of in to the same offsets of out, or up to in's end if that comes first.
Status copyRange(const UniqueFd& in, const std::string& inPath, const UniqueFd& out,
                 const std::string& outPath, off_t from, off_t to, bool& kernelCopy,
                 std::unique_ptr<char[]>& buf) {
    // Offsets of their own, so neither descriptor's file position is used or moved by the copying.
    // They are equal at the top of each round.
    loff_t inAt = from;
    loff_t outAt = from;
    while (inAt < to) {
        TRY(stopRequested());
        // A range of 20 MiB is asked for as 8, 8 and 4 MiB if the kernel copies each request in
        // full, with a look for a stop signal before each.
        const size_t want = static_cast<size_t>(std::min<off_t>(to - inAt, kCopyChunk));
        if (kernelCopy) {
            const ssize_t n = retryEintr(
                [&] { return ::copy_file_range(in.get(), &inAt, out.get(), &outAt, want, 0); });
            // The kernel has already moved both offsets by n, which may be less than asked; the
            // loop asks for the rest.
            if (n > 0) continue;
            if (n == 0) return {};
            switch (errno) {
                // No room, no quota or a file too large would stop the plain loop as well, so
                // these are reported at once.
                case ENOSPC:
                case EDQUOT:
                case EFBIG:
                    return writeFailure(outPath, errno);
                default:
                    // Not supported between these files: the plain loop reports the real error.
                    kernelCopy = false;
                    // The failed call moved no offset, so the plain loop takes over at the same
                    // byte. The flag is the caller's, so later ranges of this file skip the
                    // attempt too.
                    continue;
            }
        }
        if (!buf) buf = std::make_unique_for_overwrite<char[]>(kCopyBuffer);
        const size_t part = std::min(want, kCopyBuffer);
        const ssize_t n = retryEintr([&] { return ::pread(in.get(), buf.get(), part, inAt); });
        if (n < 0) return failSystem("read", inPath, errno);
        if (n == 0) return {};
        // pwrite may take fewer bytes than offered, so the remainder is offered again from where
        // it stopped.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = retryEintr([&] {
                return ::pwrite(out.get(), buf.get() + done, static_cast<size_t>(n - done), outAt);
            });
            if (w < 0) return writeFailure(outPath, errno);
            done += w;
            outAt += w;
        }
        // Moved on after the whole block is written, which brings it level with outAt again.
        inAt += n;
    }
    return {};
}

}  // namespace

// Copies the stretches that hold data and skips the holes, so a sparse file stays sparse. As
// nothing is written for a hole, `out` must start empty, or its old bytes would remain there. Data
// from 1 to 2 MiB in a file of 5 MiB gives one copied range, then no more data, and the size is
// set to 5 MiB at the end.
Status copyAllBytes(const UniqueFd& in, const std::string& inPath, const UniqueFd& out,
                    const std::string& outPath) {
    constexpr off_t kToTheEnd = std::numeric_limits<off_t>::max();
    bool kernelCopy = true;
    std::unique_ptr<char[]> buf;
    off_t at = 0;
    for (;;) {
        TRY(stopRequested());
        const off_t data = ::lseek(in.get(), at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole, or nothing, from here to the end
            // No way to find the holes: every byte is copied.
            return copyRange(in, inPath, out, outPath, at, kToTheEnd, kernelCopy, buf);
        }
        off_t hole = ::lseek(in.get(), data, SEEK_HOLE);
        // Without an answer about the next hole, the range runs to the end of the file, which
        // copyRange finds by reading.
        if (hole < 0) hole = kToTheEnd;
        TRY(copyRange(in, inPath, out, outPath, data, hole, kernelCopy, buf));
        // That range ended where the source did, so there is no hole behind it left to make.
        if (hole == kToTheEnd) return {};
        at = hole;
    }
    // A hole at the end is made by the size alone.
    const struct stat source = TRY(statOpenFile(in, inPath));
    const struct stat copy = TRY(statOpenFile(out, outPath));
    // Extends the copy and never shortens it; a file that ends in data has its full size already.
    if (source.st_size > copy.st_size &&
        retryEintr([&] { return ::ftruncate(out.get(), source.st_size); }) != 0) {
        return writeFailure(outPath, errno);
    }
    return {};
}

// Reads from the descriptor's present position, not from the start of the file. Exactly maxBytes
// are accepted; one byte more is EFBIG.
Result<std::string> readToEnd(const UniqueFd& fd, const std::string& path, size_t maxBytes) {
    std::string data;
    char buf[65536];
    for (;;) {
        const ssize_t n = retryEintr([&] { return ::read(fd.get(), buf, sizeof buf); });
        if (n < 0) return failSystem("read", path, errno);
        if (n == 0) return data;
        // Tested before the append, so the string does not grow beyond the limit even when the
        // file does.
        if (data.size() + static_cast<size_t>(n) > maxBytes) return failSystem("read", path, EFBIG);
        data.append(buf, static_cast<size_t>(n));
    }
}

Status syncFile(const UniqueFd& fd, const std::string& path) {
    if (const int error = syncDescriptor(fd.get()); error != 0) {
        return failSystem("sync", path, error);
    }
    return {};
}

// Gives 0 or the errno value, for callers that hold a bare descriptor; syncFile makes an error
// with the path out of it.
int syncDescriptor(int fd) {
    return retryEintr([&] { return ::fsync(fd); }) == 0 ? 0 : errno;
}

// Asks the kernel to begin writing the file's changed pages, where a length of 0 means up to the
// end. It is a head start that makes a later sync shorter and promises nothing about what is on
// disk, so its result is dropped.
void startWriteback(int fd) {
    (void)retryEintr([&] { return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); });
}

// Closing can bring up a write error that was held back until then, which reset would drop. The
// descriptor is released first, so that its owner does not close the number again. After EINTR
// Linux has closed it, so that is no failure.
Status closeFile(UniqueFd& fd, const std::string& path) {
    const int raw = fd.release();
    if (raw >= 0 && ::close(raw) != 0 && errno != EINTR) return failSystem("close", path, errno);
    return {};
}

// Asks that names made, renamed or removed in the directory reach the disk. This is best effort:
// failures are passed over, and syncDirectoryChecked is the form that reports them. An empty path
// means the working directory.
void syncDirectory(const std::string& path) {
    if (hasNul(path)) return;
    const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

Status syncDirectoryChecked(const std::string& path) {
    // Unlike syncDirectory, this refuses a link in the directory's place.
    UniqueFd fd = TRY(openDirectoryNoFollow(path.empty() ? "." : path));
    if (retryEintr([&] { return ::fsync(fd.get()); }) != 0) return failSystem("sync", path, errno);
    return {};
}

// fwrite may do no more than fill the buffer, so the flush is part of the result: a full disk or a
// closed pipe shows here and not at exit.
bool writeStandardOutput(std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
           std::fflush(stdout) == 0;
}

// Not repeated after EINTR, so a signal ends the wait early and the caller can react to it. Zero
// or a negative duration returns at once.
void sleepInterruptibly(std::chrono::nanoseconds duration) {
    if (duration <= std::chrono::nanoseconds::zero()) return;
    // timespec wants fewer than 1,000,000,000 nanoseconds, so 1.5 s is split into 1 s and
    // 500,000,000 ns.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    timespec wait{static_cast<time_t>(seconds.count()),
                  static_cast<long>((duration - seconds).count())};
    ::nanosleep(&wait, nullptr);
}

Result<std::string> currentDirectory() {
    std::string buffer(4096, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE says that the buffer is too small and is answered by doubling it: 4096, 8192 and
        // so on.
        if (errno != ERANGE) return failSystem("getcwd", ".", errno);
        buffer.resize(buffer.size() * 2);
    }
    // getcwd ends its text with a NUL; the unused rest of the buffer is cut off from there.
    buffer.resize(buffer.find('\0'));
    return buffer;
}

// Follows the links on the way and gives an absolute path, so unlike the lexical helpers it needs
// the path to exist.
Result<std::string> resolvePath(const std::string& path) {
    if (hasNul(path)) return failSystem("realpath", path, EINVAL);
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return failSystem("realpath", path, errno);
    // realpath allocates the text itself when given a null buffer, so it is copied and then freed.
    std::string out(resolved);
    ::free(resolved);
    return out;
}

// Reads at an absolute offset without using the file position. Short reads are continued, so a
// result below n means that the file ended there; it is not an error, and the caller must compare
// the count.
Result<size_t> readAt(int fd, void* out, size_t n, uint64_t offset, std::string_view path) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, static_cast<std::byte*>(out) + done, n - done,
                                  static_cast<off_t>(offset + done));
        if (r < 0) {
            // What has been read so far is kept and the call repeated for the rest.
            if (errno == EINTR) continue;
            return failSystem("read", path, errno);
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return done;
}

// The size at this moment, in bytes; a file still being written may have another one at the next
// call.
Result<uint64_t> sizeOfOpenFile(int fd, std::string_view path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failSystem("stat", path, errno);
    return static_cast<uint64_t>(st.st_size);
}

}  // namespace shelver
