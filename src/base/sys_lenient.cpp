#include "base/sys_lenient.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace shelver {

namespace {

bool hasNul(const std::string& path) {
    return path.find('\0') != std::string::npos;
}

template <typename F>
int retryEintr(F&& f) {
    for (;;) {
        const int r = f();
        if (r >= 0 || errno != EINTR) return r;
    }
}

bool unsupported(int err) {
    return err == ENOSYS || err == EPERM || err == EOPNOTSUPP;
}

Result<Applied> outcomeOf(int result, std::string_view op, const std::string& path) {
    if (result == 0) return Applied::kDone;
    const int err = errno;
    if (unsupported(err)) return Applied::kUnsupported;
    return failSystem(op, path, err);
}

}  // namespace

LinkAttempt linkIfSupported(const std::string& from, const std::string& to) {
    if (hasNul(from) || hasNul(to)) {
        return {LinkOutcome::kRefused, systemError("link", to, EINVAL)};
    }
    if (retryEintr([&] { return ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0); }) ==
        0) {
        return {LinkOutcome::kDone, {}};
    }
    const int err = errno;
    return {err == EEXIST ? LinkOutcome::kExists : LinkOutcome::kRefused,
            systemError("link", to, err)};
}

Result<Applied> setModeIfSupported(const std::string& path, mode_t mode) {
    if (hasNul(path)) return failSystem("chmod", path, EINVAL);
    return outcomeOf(retryEintr([&] { return ::chmod(path.c_str(), mode); }), "chmod", path);
}

Result<Applied> setModeOpenFileIfSupported(const UniqueFd& fd, const std::string& path,
                                           mode_t mode) {
    return outcomeOf(retryEintr([&] { return ::fchmod(fd.get(), mode); }), "chmod", path);
}

Result<Applied> copyTimesOpenFileIfSupported(const UniqueFd& fd, const std::string& path,
                                             const struct stat& st) {
    const timespec times[2] = {st.st_atim, st.st_mtim};
    return outcomeOf(retryEintr([&] { return ::futimens(fd.get(), times); }), "utimens", path);
}

Result<Applied> copyTimesOfEntryIfSupported(const std::string& path, const struct stat& st) {
    if (hasNul(path)) return failSystem("utimens", path, EINVAL);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    return outcomeOf(
        retryEintr([&] { return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW); }),
        "utimens", path);
}

}  // namespace shelver
