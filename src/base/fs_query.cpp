/*
 * Asks a file system through pathconf and statfs for its name limits and its type. Paths with a
 * NUL inside are turned away first, since c_str() would end there. nameLimitsOf reports a failure,
 * while fileSystemTypeOf folds it into an empty optional.
 */
#include "base/fs_query.h"

#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace shelver {

namespace {

// -1 with errno untouched means the file system sets no limit.
Result<size_t> limitOf(const std::string& directory, int name) {
    // pathconf returns -1 for "no limit" too, so an errno left by an earlier call would pass for a
    // failure.
    errno = 0;
    const long value = ::pathconf(directory.c_str(), name);
    if (value >= 0) return static_cast<size_t>(value);
    if (errno == 0) return SIZE_MAX;
    return failSystem("pathconf", directory, errno);
}

}  // namespace

Result<NameLimits> nameLimitsOf(const std::string& directory) {
    if (directory.find('\0') != std::string::npos) {
        return failSystem("pathconf", directory, EINVAL);
    }
    return NameLimits{TRY(limitOf(directory, _PC_NAME_MAX)), TRY(limitOf(directory, _PC_PATH_MAX))};
}

std::optional<uint64_t> fileSystemTypeOf(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::nullopt;
    struct statfs fs {};
    int rc;
    do {
        rc = ::statfs(path.c_str(), &fs);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return std::nullopt;
    return static_cast<uint64_t>(fs.f_type);
}

}  // namespace shelver
