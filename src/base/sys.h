// Thin system-call wrappers: paths with NUL refused, EINTR retried, errors as values.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace shelver {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset();

  private:
    int fd_ = -1;
};

struct DirEntry {
    std::string name;
    bool isDirectory;  // the entry's own type: a symbolic link is never a directory
};

// Opens for reading without ever blocking (a FIFO in a download must not hang the run).
Result<UniqueFd> openForReading(const std::string& path);
// The same, with nullopt for a path that does not exist (ENOENT).
Result<std::optional<UniqueFd>> openForReadingIfExists(const std::string& path);

Result<struct stat> statPath(const std::string& path);   // follows symbolic links
Result<struct stat> lstatPath(const std::string& path);  // does not
Result<struct stat> statOpenFile(const UniqueFd& fd, const std::string& path);

// The entries of a directory without "." and "..", sorted by name in byte order.
Result<std::vector<DirEntry>> listDirectory(const std::string& path);

// Creates path and every missing ancestor with the given mode (less the umask), or with
// exactly `exact` when given (keeping the set-group-ID bit a parent passes on); existing
// directories are accepted, and left, as they are. Each directory made is added to `made`,
// when given, after its parent.
Status makeDirectories(const std::string& path, mode_t mode, std::optional<mode_t> exact = {},
                       std::vector<std::string>* made = nullptr);

enum class NoReplaceOutcome { kDone, kDestinationExists, kUnsupported, kCrossDevice, kFailed };
struct RenameAttempt {
    NoReplaceOutcome outcome;
    Error error;  // "rename TO: reason" unless kDone
    int err = 0;  // the system's error number, for telling causes apart
};
// A rename that never replaces an existing destination.
RenameAttempt renameNoReplace(const std::string& from, const std::string& to);
// A plain rename (it may replace), its failure classified like the no-replace one.
RenameAttempt renameReplacing(const std::string& from, const std::string& to);

enum class Creation { kDone, kExists, kFailed };
struct CreateAttempt {
    Creation outcome;
    Error error;  // "OP PATH: reason" unless kDone
    UniqueFd fd;  // the new file, for createExclusive
};
// Creates a new entry, never replacing one: a directory (mode less the umask), an empty
// file opened for writing, or a symbolic link holding `target` as its text.
CreateAttempt makeDirectory(const std::string& path, mode_t mode);
CreateAttempt createExclusive(const std::string& path, mode_t mode);
CreateAttempt makeSymlink(const std::string& target, const std::string& path);

Result<std::string> readLink(const std::string& path);

// Opens without following a symbolic link in the last element, and without blocking.
Result<UniqueFd> openNoFollow(const std::string& path);
Result<UniqueFd> openDirectoryNoFollow(const std::string& path);
// Opens a directory for reading, following links: a configured root may be spelt through one.
Result<UniqueFd> openDirectory(const std::string& path);

// Relative to an open directory: `name` is one of its entries, and errors name `shown` (the
// entry's path as the caller spells it). None follows a symbolic link in `name`, so an entry
// swapped for a link between two calls is never followed, and nothing above `dir` is looked
// up again.
Result<struct stat> lstatAt(const UniqueFd& dir, const std::string& name, const std::string& shown);
Result<UniqueFd> openNoFollowAt(const UniqueFd& dir, const std::string& name,
                                const std::string& shown);
Result<UniqueFd> openDirectoryNoFollowAt(const UniqueFd& dir, const std::string& name,
                                         const std::string& shown);
Result<std::string> readLinkAt(const UniqueFd& dir, const std::string& name,
                               const std::string& shown);
// The entries of an open directory, as listDirectory gives them; `dir` stays open.
Result<std::vector<DirEntry>> listOpenDirectory(const UniqueFd& dir, const std::string& shown);
// An entry as a name within an open directory, for the calls that reach it relative to
// that descriptor: `dir` is the directory's raw descriptor, kept open by its owner (AT_FDCWD
// for a plain path), and errors name `shown`. With `identity`, a rename or removal first
// checks that the name still has that file (device, inode), so that nothing put in its place
// meanwhile is moved instead.
struct EntryAt {
    int dir = AT_FDCWD;
    std::string name;
    std::string shown;
    std::optional<std::pair<dev_t, ino_t>> identity;
    // Keeps `dir` open where the entry itself opened it (a subfolder's descriptor).
    std::shared_ptr<const UniqueFd> holder;
};
// A path as an entry of the working directory.
EntryAt plainPath(const std::string& path);

// The *At forms of the calls above, on an entry: none follows a symbolic link in `name`
// but openForReadingAt, which reads through one as openForReading does.
Result<struct stat> lstatEntry(const EntryAt& entry);
Result<UniqueFd> openForReadingAt(const EntryAt& entry);
Result<UniqueFd> openEntryNoFollow(const EntryAt& entry);
Result<UniqueFd> openEntryDirectoryNoFollow(const EntryAt& entry);
Result<std::string> readLinkEntry(const EntryAt& entry);
// "OP SHOWN: replaced since it was opened" when the entry's name no longer has its identity
// (nothing to check without one).
Status checkIdentity(const EntryAt& entry, std::string_view op);
RenameAttempt renameNoReplaceFrom(const EntryAt& from, const std::string& to);
RenameAttempt renameReplacingFrom(const EntryAt& from, const std::string& to);
// Renames an entry to another name within the same open directory, never replacing.
RenameAttempt renameWithinNoReplace(const EntryAt& from, const std::string& newName,
                                    const std::string& shownTo);
// Whether this process may create and remove entries in a directory, as the kernel would
// judge it for the effective user (a read-only mount refuses even root): "OP SHOWN: reason"
// when not. The first form takes the directory's path, the second the directory that holds
// an entry.
Status checkWritableDirectory(const std::string& directory, std::string_view op,
                              const std::string& shown);
// The same as an error number, 0 when writable.
int writeAccessError(const std::string& directory);
Status checkWritableParent(const EntryAt& entry, std::string_view op, const std::string& shown);
Status removeFileEntry(const EntryAt& entry);
Status removeEmptyDirectoryEntry(const EntryAt& entry);
// removeTree on an entry: each directory below is opened relative to its parent without
// following a link, so nothing outside the tree is ever removed.
Status removeTreeEntry(const EntryAt& entry);

// A second name for an existing file, never replacing an entry (link).
CreateAttempt makeHardLink(const std::string& existing, const std::string& path);

// Exact permission bits (chmod/fchmod), whatever the umask.
Status setMode(const std::string& path, mode_t mode);
Status setModeOpenFile(const UniqueFd& fd, const std::string& path, mode_t mode);
// Access and modification times as `st` has them; the path form never follows a link.
Status copyTimesOpenFile(const UniqueFd& fd, const std::string& path, const struct stat& st);
Status copyTimesOfEntry(const std::string& path, const struct stat& st);

// The process's file mode creation mask (read without changing it for good).
mode_t currentUmask();

// An exclusive advisory lock (flock) on an open file or directory.
Status lockExclusive(const UniqueFd& fd, const std::string& path);
// Takes the lock only when nobody holds it.
bool tryLockExclusive(const UniqueFd& fd);
enum class LockTry { kLocked, kBusy, kUnsupported, kFailed };
struct LockAttempt {
    LockTry outcome;
    Error error;  // "lock PATH: reason" for kUnsupported and kFailed
};
// One attempt at an exclusive flock that never waits: kBusy while another holder has it,
// kUnsupported where the file system keeps no locks (EOPNOTSUPP, ENOLCK, EINVAL).
LockAttempt tryLockExclusiveOnce(const UniqueFd& fd, const std::string& path);
// True when `path` still names the file that `fd` has open.
bool stillNames(const UniqueFd& fd, const std::string& path);

// Fills `out` from the kernel's random source; a failure reads "OP PATH: reason", for the
// caller's operation.
Status fillRandom(std::span<unsigned char> out, std::string_view op, std::string_view path);

Status removeFile(const std::string& path);
Status removeEmptyDirectory(const std::string& path);
// Removes a file, a link, or a directory with all it holds; symbolic links are removed,
// never followed. An entry that is gone already (another remover) is no failure.
Status removeTree(const std::string& path);

// Copies every byte of in into out (empty, not opened for appending), at the same offsets,
// inside the kernel when it can. Holes are skipped, not written, as a sparse-aware cp does:
// the copy takes no more space than its source, and the size comes out right.
Status copyAllBytes(const UniqueFd& in, const std::string& inPath, const UniqueFd& out,
                    const std::string& outPath);
// Every byte from fd's position to its end; more than maxBytes fails as "read PATH: file too
// large", so a link to an endless device cannot fill memory.
Result<std::string> readToEnd(const UniqueFd& fd, const std::string& path, size_t maxBytes);
Status syncFile(const UniqueFd& fd, const std::string& path);
// fsync, for a thread that words no error of its own: 0, or its errno.
int syncDescriptor(int fd);
// Asks the kernel to start writing fd's dirty pages back without waiting for them, so that
// a later sync finds little left to wait for. A hint only: its errors are left to the
// sync, which reports them.
void startWriteback(int fd);
// Closes and reports the close's error; the descriptor is gone either way.
Status closeFile(UniqueFd& fd, const std::string& path);
// Flushes a directory's entries to disk; failures are ignored.
void syncDirectory(const std::string& path);
// The same, reporting a failure ("sync PATH: reason").
Status syncDirectoryChecked(const std::string& path);

// Sleeps up to `duration`; a signal ends the sleep early, so that a waiting caller sees a
// stop at once.
void sleepInterruptibly(std::chrono::nanoseconds duration);

// Writes text to standard output and flushes it; false when either fails.
bool writeStandardOutput(std::string_view text);

// The working directory's absolute path.
Result<std::string> currentDirectory();
// The absolute path with every symbolic link, "." and ".." resolved; the path must exist.
Result<std::string> resolvePath(const std::string& path);

// Reads up to n bytes at offset from an open file, fewer only at its end. Errors read
// "read PATH: reason".
Result<size_t> readAt(int fd, void* out, size_t n, uint64_t offset, std::string_view path);
// The size of an open file ("stat PATH: reason").
Result<uint64_t> sizeOfOpenFile(int fd, std::string_view path);

}  // namespace shelver
