// Appending whole lines to a file that concurrent runs share.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/sys.h"

namespace shelver {

// Opens (creating it when missing, mode 0666 less the umask) for appending only. Anything but
// a regular file (a FIFO, a device) is refused, "open PATH: not a regular file", without
// ever waiting for a reader.
Result<UniqueFd> openForAppending(const std::string& path);

// What openForAppending would answer, with nothing created or written: a file that
// exists is opened for appending and closed again; for a missing one its directory
// must be one that can be written.
Status checkAppendable(const std::string& path);

// Writes bytes at the end of the file under an exclusive advisory lock, in one write
// when the system takes it whole, so that lines of concurrent writers never
// interleave. A line that cannot be written whole is cut off again, so the file keeps only
// whole lines. Errors read "write PATH: reason" (or "lock PATH: reason").
Status appendLocked(const UniqueFd& fd, const std::string& path, std::string_view bytes);

// The same for a line written in pieces: the lock is held from start() until the value
// goes, so a reader that locks sees the line whole or not at all, and a piece that cannot
// be written cuts the file back to where the line began.
class LockedAppend {
  public:
    static Result<LockedAppend> start(const UniqueFd& fd, const std::string& path);
    // After a failure, nothing more is written.
    Status write(std::string_view bytes);

    LockedAppend(LockedAppend&& other) noexcept;
    LockedAppend& operator=(LockedAppend&&) = delete;
    ~LockedAppend();

  private:
    LockedAppend(int fd, const std::string& path, off_t start)
        : fd_(fd), path_(&path), start_(start) {}
    int fd_;  // -1 once moved from
    const std::string* path_;
    off_t start_;  // the end of the file before this line
    bool failed_ = false;
};

}  // namespace shelver
