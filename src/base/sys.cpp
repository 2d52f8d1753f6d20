#include "base/sys.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace shelver {

namespace {

bool hasNul(const std::string& path) {
    return path.find('\0') != std::string::npos;
}

template <typename F>
auto retryEintr(F&& f) {
    for (;;) {
        auto r = f();
        if (r >= 0 || errno != EINTR) return r;
    }
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

void UniqueFd::reset() {
    if (fd_ >= 0) {
        ::close(fd_);  // a close after EINTR must not be retried on Linux
        fd_ = -1;
    }
}

Result<UniqueFd> openForReading(const std::string& path) {
    if (hasNul(path)) return failSystem("open", path, EINVAL);
    const int fd =
        retryEintr([&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return failSystem("open", path, errno);
    return UniqueFd(fd);
}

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

Result<struct stat> statOpenFile(const UniqueFd& fd, const std::string& path) {
    struct stat st {};
    if (retryEintr([&] { return ::fstat(fd.get(), &st); }) != 0) {
        return failSystem("stat", path, errno);
    }
    return st;
}

Result<std::vector<DirEntry>> listDirectory(const std::string& path) {
    if (hasNul(path)) return failSystem("open", path, EINVAL);
    const int fd = retryEintr(
        [&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return failSystem("open", path, errno);
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int err = errno;
        ::close(fd);
        return failSystem("open", path, err);
    }
    std::vector<DirEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (e == nullptr) {
            if (errno != 0) {
                const int err = errno;
                ::closedir(dir);
                return failSystem("readdirent", path, err);
            }
            break;
        }
        const std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            isDir = ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back(DirEntry{std::string(name), isDir});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return entries;
}

Status makeDirectories(const std::string& path, mode_t mode) {
    if (hasNul(path)) return failSystem("mkdir", path, EINVAL);
    // The usual case, a parent that exists already, costs one call.
    struct stat whole {};
    if (::stat(path.c_str(), &whole) == 0 && S_ISDIR(whole.st_mode)) return {};
    // Walk the prefixes from the top down: "/a/b/c/" visits "/a", "/a/b", "/a/b/c".
    size_t pos = 0;
    while (pos < path.size()) {
        while (pos < path.size() && path[pos] == '/') ++pos;
        if (pos >= path.size()) break;
        const size_t end = path.find('/', pos);
        const std::string prefix = path.substr(0, end == std::string::npos ? path.size() : end);
        pos = end == std::string::npos ? path.size() : end;
        struct stat st {};
        if (::stat(prefix.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return failSystem("mkdir", prefix, ENOTDIR);
            continue;
        }
        if (retryEintr([&] { return ::mkdir(prefix.c_str(), mode); }) != 0) {
            const int err = errno;
            // Another process may have created it in the meantime.
            if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                continue;
            }
            return failSystem("mkdir", prefix, err);
        }
    }
    return {};
}

Status renamePath(const std::string& from, const std::string& to) {
    if (hasNul(from) || hasNul(to)) return failSystem("rename", from, EINVAL);
    if (retryEintr([&] { return ::rename(from.c_str(), to.c_str()); }) != 0) {
        return failSystem("rename", from, errno);
    }
    return {};
}

RenameAttempt renameNoReplace(const std::string& from, const std::string& to) {
    if (hasNul(from) || hasNul(to)) {
        return {NoReplaceOutcome::kFailed, systemError("rename", to, EINVAL)};
    }
    const int r = retryEintr([&] {
        return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    });
    if (r == 0) return {NoReplaceOutcome::kDone, {}};
    const int err = errno;
    switch (err) {
        case EEXIST:
        case ENOTEMPTY:
            return {NoReplaceOutcome::kDestinationExists, systemError("rename", to, err)};
        case EINVAL:
        case ENOSYS:
        case EOPNOTSUPP:
            return {NoReplaceOutcome::kUnsupported, systemError("rename", to, err)};
        default:
            return {NoReplaceOutcome::kFailed, systemError("rename", to, err)};
    }
}

Result<TemporaryFile> createTemporaryBeside(const std::string& destination, mode_t mode) {
    if (hasNul(destination)) return failSystem("open", destination, EINVAL);
    const size_t slash = destination.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : destination.substr(0, slash + 1);
    constexpr char kHex[] = "0123456789abcdef";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[8];
        if (::getrandom(random, sizeof random, 0) != sizeof random) {
            return failSystem("open", destination, errno);
        }
        std::string path = dir + ".tune-shelver-";
        for (unsigned char b : random) {
            path.push_back(kHex[b >> 4]);
            path.push_back(kHex[b & 15]);
        }
        path += ".part";
        const int fd = retryEintr(
            [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); });
        if (fd >= 0) return TemporaryFile{UniqueFd(fd), std::move(path)};
        if (errno != EEXIST) return failSystem("open", destination, errno);
    }
    return failSystem("open", destination, EEXIST);
}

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

Status copyAllBytes(const UniqueFd& in, const std::string& inPath, const UniqueFd& out,
                    const std::string& outPath) {
    bool kernelCopy = true;
    for (;;) {
        if (kernelCopy) {
            const ssize_t n = retryEintr([&] {
                return ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 1 << 30, 0);
            });
            if (n > 0) continue;
            if (n == 0) return {};
            switch (errno) {
                case ENOSPC:
                case EDQUOT:
                case EFBIG:
                    return failSystem("write", outPath, errno);
                default:
                    // Not supported between these files: the plain loop reports the real error.
                    kernelCopy = false;
                    continue;
            }
        }
        char buf[1 << 16];
        const ssize_t n = retryEintr([&] { return ::read(in.get(), buf, sizeof buf); });
        if (n < 0) return failSystem("read", inPath, errno);
        if (n == 0) return {};
        size_t done = 0;
        while (done < static_cast<size_t>(n)) {
            const ssize_t w = retryEintr(
                [&] { return ::write(out.get(), buf + done, static_cast<size_t>(n) - done); });
            if (w < 0) return failSystem("write", outPath, errno);
            done += static_cast<size_t>(w);
        }
    }
}

Status syncFile(const UniqueFd& fd, const std::string& path) {
    if (retryEintr([&] { return ::fsync(fd.get()); }) != 0) return failSystem("sync", path, errno);
    return {};
}

Status closeFile(UniqueFd& fd, const std::string& path) {
    const int raw = fd.release();
    if (raw >= 0 && ::close(raw) != 0 && errno != EINTR) return failSystem("close", path, errno);
    return {};
}

void syncDirectory(const std::string& path) {
    if (hasNul(path)) return;
    const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void sleepOneSecond() {
    timespec left{1, 0};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

Result<std::string> currentDirectory() {
    std::string buffer(4096, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return failSystem("getcwd", ".", errno);
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    return buffer;
}

Result<std::string> resolvePath(const std::string& path) {
    if (hasNul(path)) return failSystem("realpath", path, EINVAL);
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return failSystem("realpath", path, errno);
    std::string out(resolved);
    ::free(resolved);
    return out;
}

}  // namespace shelver
