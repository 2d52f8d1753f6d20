// System calls that some file systems lack: hard links, permission bits and times.
#pragma once

#include <sys/stat.h>

#include <string>

#include "base/error.h"
#include "base/sys.h"

namespace shelver {

enum class LinkOutcome { kDone, kExists, kRefused };
struct LinkAttempt {
    LinkOutcome outcome;
    Error error;  // "link TO: reason" unless kDone
};
// A hard link (never following `from` when it is a symbolic link), which never replaces an
// existing `to`. Every failure but EEXIST is kRefused: FAT and exFAT answer EPERM, rclone EIO,
// others ENOSYS, EOPNOTSUPP or EMLINK, and the caller's fallback reports any real fault.
LinkAttempt linkIfSupported(const std::string& from, const std::string& to);

enum class Applied { kDone, kUnsupported };
// chmod, fchmod, utimensat and futimens where the file system may have none: ENOSYS, EPERM
// and EOPNOTSUPP give kUnsupported (FAT through FUSE has no chmod); other failures are
// errors as from the strict forms in sys.h.
Result<Applied> setModeIfSupported(const std::string& path, mode_t mode);
Result<Applied> setModeOpenFileIfSupported(const UniqueFd& fd, const std::string& path,
                                           mode_t mode);
Result<Applied> copyTimesOpenFileIfSupported(const UniqueFd& fd, const std::string& path,
                                             const struct stat& st);
Result<Applied> copyTimesOfEntryIfSupported(const std::string& path, const struct stat& st);

}  // namespace shelver
