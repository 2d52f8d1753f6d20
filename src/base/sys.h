// Thin system-call wrappers: paths with NUL refused, EINTR retried, errors as values.
#pragma once

#include <sys/stat.h>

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

Result<struct stat> statPath(const std::string& path);   // follows symbolic links
Result<struct stat> lstatPath(const std::string& path);  // does not
Result<struct stat> statOpenFile(const UniqueFd& fd, const std::string& path);

// The entries of a directory without "." and "..", sorted by name in byte order.
Result<std::vector<DirEntry>> listDirectory(const std::string& path);

// Creates path and every missing ancestor with the given mode (less the umask);
// existing directories are accepted as they are.
Status makeDirectories(const std::string& path, mode_t mode);

Status renamePath(const std::string& from, const std::string& to);

enum class NoReplaceOutcome { kDone, kDestinationExists, kUnsupported, kFailed };
struct RenameAttempt {
    NoReplaceOutcome outcome;
    Error error;  // "rename TO: reason" unless kDone
};
// A rename that never replaces an existing destination.
RenameAttempt renameNoReplace(const std::string& from, const std::string& to);

struct TemporaryFile {
    UniqueFd fd;
    std::string path;
};
// Creates a new hidden file with a random name in the directory part of
// `destination` (up to its last '/', else the working directory). Errors name
// the destination, not the temporary name.
Result<TemporaryFile> createTemporaryBeside(const std::string& destination, mode_t mode);

Status removeFile(const std::string& path);
Status removeEmptyDirectory(const std::string& path);

// Copies every byte from in (at its start) to out, inside the kernel when it can.
Status copyAllBytes(const UniqueFd& in, const std::string& inPath, const UniqueFd& out,
                    const std::string& outPath);
Status syncFile(const UniqueFd& fd, const std::string& path);
// Closes and reports the close's error; the descriptor is gone either way.
Status closeFile(UniqueFd& fd, const std::string& path);
// Flushes a directory's entries to disk; failures are ignored.
void syncDirectory(const std::string& path);

void sleepOneSecond();

// The working directory's absolute path.
Result<std::string> currentDirectory();
// The absolute path with every symbolic link, "." and ".." resolved; the path must exist.
Result<std::string> resolvePath(const std::string& path);

}  // namespace shelver
