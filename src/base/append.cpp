#include "base/append.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/path.h"

namespace shelver {

namespace {

std::unexpected<Error> notRegularError(const std::string& path) {
    return fail("open " + path + ": not a regular file");
}

// The open of both: with O_CREAT, or without it for the check.
Result<UniqueFd> openAppending(const std::string& path, int create) {
    if (path.find('\0') != std::string::npos) return failSystem("open", path, EINVAL);
    // Without blocking: a FIFO with no reader would hold the open for ever.
    int fd = -1;
    for (;;) {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | create,
                    0666);
        if (fd >= 0 || errno != EINTR) break;
    }
    if (fd < 0) {
        const int err = errno;
        // A FIFO without a reader, or a device without its driver, refuses the open itself.
        struct stat st {};
        if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            return notRegularError(path);
        }
        return failSystem("open", path, err);
    }
    UniqueFd owned(fd);
    // Lines go only into a file at rest: a FIFO, socket or device would swallow or hold them.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failSystem("stat", path, errno);
    if (!S_ISREG(st.st_mode)) return notRegularError(path);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return failSystem("open", path, errno);
    }
    return owned;
}

}  // namespace

Result<UniqueFd> openForAppending(const std::string& path) {
    return openAppending(path, O_CREAT);
}

Status checkAppendable(const std::string& path) {
    if (path.find('\0') != std::string::npos) return failSystem("open", path, EINVAL);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) {
        TRY(openAppending(path, 0));
        return {};
    }
    // Creating needs a directory that can be searched and written, as open would find.
    if (path.ends_with('/')) return failSystem("open", path, EISDIR);
    const std::string_view part = directoryPart(path);
    const std::string directory(part.empty() ? std::string_view(".") : part);
    if (::stat(directory.c_str(), &st) != 0) return failSystem("open", path, errno);
    if (!S_ISDIR(st.st_mode)) return failSystem("open", path, ENOTDIR);
    if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return failSystem("open", path, errno);
    }
    return {};
}

Result<LockedAppend> LockedAppend::start(const UniqueFd& fd, const std::string& path) {
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return failSystem("lock", path, errno);
    }
    // The end before this line, under the lock: a line that cannot be written whole is cut
    // off again, so the lines before it and the next writer's start on a line of their own.
    struct stat before {};
    if (::fstat(fd.get(), &before) != 0) {
        const int err = errno;
        ::flock(fd.get(), LOCK_UN);
        return failSystem("stat", path, err);
    }
    return LockedAppend(fd.get(), path, before.st_size);
}

LockedAppend::LockedAppend(LockedAppend&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(other.path_),
      start_(other.start_),
      failed_(other.failed_) {}

LockedAppend::~LockedAppend() {
    if (fd_ >= 0) ::flock(fd_, LOCK_UN);
}

Status LockedAppend::write(std::string_view bytes) {
    if (failed_) return failSystem("write", *path_, EIO);
    const auto undo = [&](int err) -> Status {
        failed_ = true;
        while (::ftruncate(fd_, start_) != 0 && errno == EINTR) {
        }
        return failSystem("write", *path_, err);
    };
    // A short write (a signal, say) leaves the rest to later writes, still under the lock.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return undo(errno);
        if (n == 0) return undo(EIO);
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

Status appendLocked(const UniqueFd& fd, const std::string& path, std::string_view bytes) {
    LockedAppend line = TRY(LockedAppend::start(fd, path));
    return line.write(bytes);
}

}  // namespace shelver
