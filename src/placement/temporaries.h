// The hidden temporaries a copy is written under: their names, their locks, their sweep.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/sys.h"
#include "placement/placing.h"

namespace shelver::placement {

// A temporary this run created and holds locked, so that a later run can tell it from
// one a stopped run left behind. Removed (still under the lock) when its owner goes,
// unless released once it has its real name.
class Temporary {
  public:
    Temporary(UniqueFd fd, std::string path, EntryKind kind)
        : fd_(std::move(fd)), path_(std::move(path)), kind_(kind) {}
    Temporary(Temporary&& other) noexcept = default;
    Temporary& operator=(Temporary&&) = delete;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary();

    const UniqueFd& fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // The temporary has its real name now: nothing is removed, and the lock lasts as long
    // as the descriptor returned.
    UniqueFd release();

  private:
    UniqueFd fd_;
    std::string path_;  // empty once released
    EntryKind kind_;
};

// Creates a new hidden file with a random name in the directory part of `destination`
// (up to its last '/', else the working directory), with `mode` less the umask. Errors
// name the destination, not the temporary name.
Result<Temporary> createTemporaryBeside(const std::string& destination, mode_t mode);
// The same for a directory (mode 0700, as the copy fills it).
Result<Temporary> createTemporaryDirectoryBeside(const std::string& destination);

// True for the hidden temporary names these give.
bool isTemporaryName(std::string_view name);
// A fresh temporary name (not created) in the directory part of `path`.
Result<std::string> temporaryNameBeside(const std::string& path);

// Removes the temporaries in a directory whose lock nobody holds: those of runs that
// were killed. Each directory is looked at once per process.
void sweepStaleTemporaries(const std::string& directory);

}  // namespace shelver::placement
