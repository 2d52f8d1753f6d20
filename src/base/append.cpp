#include "base/append.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace shelver {

namespace {

// Releases the lock on every way out.
class FileLock {
  public:
    explicit FileLock(int fd) : fd_(fd) {}
    ~FileLock() { ::flock(fd_, LOCK_UN); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    int fd_;
};

}  // namespace

Result<UniqueFd> openForAppending(const std::string& path) {
    if (path.find('\0') != std::string::npos) return failSystem("open", path, EINVAL);
    for (;;) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0) return UniqueFd(fd);
        if (errno != EINTR) return failSystem("open", path, errno);
    }
}

Status appendLocked(const UniqueFd& fd, const std::string& path, std::string_view bytes) {
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return failSystem("lock", path, errno);
    }
    const FileLock lock(fd.get());
    // A short write (a full disk, a signal) leaves the rest to later writes, still
    // under the lock, so a reader that locks sees the line whole or not at all.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failSystem("write", path, errno);
        if (n == 0) return failSystem("write", path, EIO);
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

}  // namespace shelver
