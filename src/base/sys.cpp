#include "base/sys.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "base/hex.h"
#include "base/path.h"
#include "base/termination.h"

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

Result<std::optional<UniqueFd>> openForReadingIfExists(const std::string& path) {
    if (hasNul(path)) return failSystem("open", path, EINVAL);
    const int fd =
        retryEintr([&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
    if (fd >= 0) return std::optional<UniqueFd>(UniqueFd(fd));
    if (errno == ENOENT) return std::optional<UniqueFd>();
    return failSystem("open", path, errno);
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

Status makeDirectories(const std::string& path, mode_t mode, std::optional<mode_t> exact) {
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
        if (exact && ::chmod(prefix.c_str(), *exact) != 0)
            return failSystem("chmod", prefix, errno);
    }
    return {};
}

namespace {

RenameAttempt classifyRename(int result, const std::string& to) {
    if (result == 0) return {NoReplaceOutcome::kDone, {}};
    const int err = errno;
    switch (err) {
        case EEXIST:
        case ENOTEMPTY:
            return {NoReplaceOutcome::kDestinationExists, systemError("rename", to, err)};
        case EINVAL:
        case ENOSYS:
        case EOPNOTSUPP:
            return {NoReplaceOutcome::kUnsupported, systemError("rename", to, err)};
        case EXDEV:
            return {NoReplaceOutcome::kCrossDevice, systemError("rename", to, err)};
        default:
            return {NoReplaceOutcome::kFailed, systemError("rename", to, err)};
    }
}

}  // namespace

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

CreateAttempt classifyCreation(int result, std::string_view op, const std::string& path) {
    if (result >= 0) return {Creation::kDone, {}, UniqueFd()};
    const int err = errno;
    return {err == EEXIST ? Creation::kExists : Creation::kFailed, systemError(op, path, err),
            UniqueFd()};
}

}  // namespace

CreateAttempt makeDirectory(const std::string& path, mode_t mode) {
    if (hasNul(path)) return {Creation::kFailed, systemError("mkdir", path, EINVAL), UniqueFd()};
    return classifyCreation(retryEintr([&] { return ::mkdir(path.c_str(), mode); }), "mkdir", path);
}

CreateAttempt createExclusive(const std::string& path, mode_t mode) {
    if (hasNul(path)) return {Creation::kFailed, systemError("open", path, EINVAL), UniqueFd()};
    const int fd = retryEintr([&] {
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    });
    CreateAttempt attempt = classifyCreation(fd, "open", path);
    if (fd >= 0) attempt.fd = UniqueFd(fd);
    return attempt;
}

CreateAttempt makeSymlink(const std::string& target, const std::string& path) {
    if (hasNul(path) || hasNul(target)) {
        return {Creation::kFailed, systemError("symlink", path, EINVAL), UniqueFd()};
    }
    return classifyCreation(retryEintr([&] { return ::symlink(target.c_str(), path.c_str()); }),
                            "symlink", path);
}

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
        if (target.size() > (1u << 20)) return failSystem("readlink", path, ENAMETOOLONG);
        target.resize(target.size() * 2);
    }
}

Result<UniqueFd> openNoFollow(const std::string& path) {
    if (hasNul(path)) return failSystem("open", path, EINVAL);
    const int fd = retryEintr(
        [&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return failSystem("open", path, errno);
    return UniqueFd(fd);
}

Result<UniqueFd> openDirectoryNoFollow(const std::string& path) {
    if (hasNul(path)) return failSystem("open", path, EINVAL);
    const int fd = retryEintr([&] {
        return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    });
    if (fd < 0) return failSystem("open", path, errno);
    return UniqueFd(fd);
}

Result<UniqueFd> openDirectory(const std::string& path) {
    if (hasNul(path)) return failSystem("open", path, EINVAL);
    const int fd = retryEintr(
        [&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return failSystem("open", path, errno);
    return UniqueFd(fd);
}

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
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (retryEintr([&] { return ::futimens(fd.get(), times); }) != 0) {
        return failSystem("utimens", path, errno);
    }
    return {};
}

Status copyTimesOfEntry(const std::string& path, const struct stat& st) {
    if (hasNul(path)) return failSystem("utimens", path, EINVAL);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (retryEintr(
            [&] { return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW); }) != 0) {
        return failSystem("utimens", path, errno);
    }
    return {};
}

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

Status lockExclusive(const UniqueFd& fd, const std::string& path) {
    if (retryEintr([&] { return ::flock(fd.get(), LOCK_EX); }) != 0) {
        return failSystem("lock", path, errno);
    }
    return {};
}

bool tryLockExclusive(const UniqueFd& fd) {
    return retryEintr([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) == 0;
}

LockAttempt tryLockExclusiveOnce(const UniqueFd& fd, const std::string& path) {
    if (retryEintr([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) == 0) {
        return {LockTry::kLocked, {}};
    }
    const int err = errno;
    switch (err) {
        case EWOULDBLOCK:
            return {LockTry::kBusy, {}};
        case EOPNOTSUPP:
        case ENOLCK:
        case EINVAL:
            return {LockTry::kUnsupported, systemError("lock", path, err)};
        default:
            return {LockTry::kFailed, systemError("lock", path, err)};
    }
}

bool stillNames(const UniqueFd& fd, const std::string& path) {
    struct stat open {
    }, named{};
    return !hasNul(path) && ::fstat(fd.get(), &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

namespace {

constexpr std::string_view kTemporaryPrefix = ".tune-shelver-";
constexpr std::string_view kTemporarySuffix = ".part";

Result<std::string> randomNameBeside(const std::string& destination, std::string_view op) {
    std::string path(directoryPart(destination));
    unsigned char random[8];
    if (::getrandom(random, sizeof random, 0) != sizeof random) {
        return failSystem(op, destination, errno);
    }
    path += kTemporaryPrefix;
    for (unsigned char b : random) appendHex(path, b, 2, HexCase::kLower);
    path += kTemporarySuffix;
    return path;
}

// A sweeping run removes a temporary whose lock it can take; between the creation and the
// lock it may just have done so, and then the name is tried afresh.
// A lock that cannot be taken at all is the creation's failure, named by the destination.
Result<bool> lockedInPlace(const UniqueFd& fd, const std::string& path,
                           const std::string& destination, std::string_view op) {
    if (retryEintr([&] { return ::flock(fd.get(), LOCK_EX); }) != 0) {
        return failSystem(op, destination, errno);
    }
    return stillNames(fd, path);
}

}  // namespace

bool isTemporaryName(std::string_view name) {
    if (name.size() != kTemporaryPrefix.size() + 16 + kTemporarySuffix.size()) return false;
    if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return false;
    const std::string_view hex = name.substr(kTemporaryPrefix.size(), 16);
    return std::all_of(hex.begin(), hex.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Result<std::string> temporaryNameBeside(const std::string& path) {
    return randomNameBeside(path, "rename");
}

Result<TemporaryFile> createTemporaryBeside(const std::string& destination, mode_t mode) {
    if (hasNul(destination)) return failSystem("open", destination, EINVAL);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = TRY(randomNameBeside(destination, "open"));
        const int fd = retryEintr(
            [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); });
        if (fd < 0) {
            if (errno != EEXIST) return failSystem("open", destination, errno);
            continue;
        }
        UniqueFd owned(fd);
        const auto locked = lockedInPlace(owned, path, destination, "open");
        if (!locked) {
            // Ours and never written: no later run has to sweep it.
            owned.reset();
            (void)::unlink(path.c_str());
            return std::unexpected(locked.error());
        }
        if (*locked) return TemporaryFile{std::move(owned), std::move(path)};
    }
    return failSystem("open", destination, EEXIST);
}

Result<TemporaryDirectory> createTemporaryDirectoryBeside(const std::string& destination) {
    if (hasNul(destination)) return failSystem("mkdir", destination, EINVAL);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = TRY(randomNameBeside(destination, "mkdir"));
        if (retryEintr([&] { return ::mkdir(path.c_str(), 0700); }) != 0) {
            if (errno != EEXIST) return failSystem("mkdir", destination, errno);
            continue;
        }
        const int fd = retryEintr(
            [&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
        if (fd < 0) {
            if (errno == ENOENT) continue;  // swept away before it could be opened
            const Error failed = systemError("open", destination, errno);
            (void)::rmdir(path.c_str());
            return std::unexpected(failed);
        }
        UniqueFd owned(fd);
        const auto locked = lockedInPlace(owned, path, destination, "mkdir");
        if (!locked) {
            owned.reset();
            (void)::rmdir(path.c_str());
            return std::unexpected(locked.error());
        }
        if (*locked) return TemporaryDirectory{std::move(owned), std::move(path)};
    }
    return failSystem("mkdir", destination, EEXIST);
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

namespace {

enum class Removal { kFile, kDirectory };

Status removeIfPresent(const std::string& path, Removal kind) {
    const int r = retryEintr(
        [&] { return kind == Removal::kFile ? ::unlink(path.c_str()) : ::rmdir(path.c_str()); });
    if (r != 0 && errno != ENOENT) return failSystem("remove", path, errno);
    return {};
}

}  // namespace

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
            const std::string dir = top.path;
            auto entries = listDirectory(dir);
            if (!entries) {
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
        TRY(removeIfPresent(top.path, Removal::kDirectory));
        stack.pop_back();
    }
    return {};
}

Status copyAllBytes(const UniqueFd& in, const std::string& inPath, const UniqueFd& out,
                    const std::string& outPath) {
    bool kernelCopy = true;
    for (;;) {
        // Chunks short enough that a stop signal is answered within a moment.
        TRY(stopRequested());
        if (kernelCopy) {
            const ssize_t n = retryEintr([&] {
                return ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 8 << 20, 0);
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

Result<std::string> readToEnd(const UniqueFd& fd, const std::string& path, size_t maxBytes) {
    std::string data;
    char buf[65536];
    for (;;) {
        const ssize_t n = retryEintr([&] { return ::read(fd.get(), buf, sizeof buf); });
        if (n < 0) return failSystem("read", path, errno);
        if (n == 0) return data;
        if (data.size() + static_cast<size_t>(n) > maxBytes) return failSystem("read", path, EFBIG);
        data.append(buf, static_cast<size_t>(n));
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

Status syncDirectoryChecked(const std::string& path) {
    UniqueFd fd = TRY(openDirectoryNoFollow(path.empty() ? "." : path));
    if (retryEintr([&] { return ::fsync(fd.get()); }) != 0) return failSystem("sync", path, errno);
    return {};
}

bool writeStandardOutput(std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
           std::fflush(stdout) == 0;
}

void sleepOneSecond() {
    timespec left{1, 0};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void sleepInterruptibly(std::chrono::nanoseconds duration) {
    if (duration <= std::chrono::nanoseconds::zero()) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    timespec wait{static_cast<time_t>(seconds.count()),
                  static_cast<long>((duration - seconds).count())};
    ::nanosleep(&wait, nullptr);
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

Result<size_t> readAt(int fd, void* out, size_t n, uint64_t offset, std::string_view path) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, static_cast<std::byte*>(out) + done, n - done,
                                  static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return failSystem("read", path, errno);
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return done;
}

Result<uint64_t> sizeOfOpenFile(int fd, std::string_view path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failSystem("stat", path, errno);
    return static_cast<uint64_t>(st.st_size);
}

}  // namespace shelver
