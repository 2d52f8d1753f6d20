// A directory opened once, and everything in it reached through that descriptor.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/sys.h"

namespace shelver {

// Reads files by path, or through whatever the caller has open.
class EntryOpener {
  public:
    virtual ~EntryOpener() = default;
    // Opens without blocking, following a symbolic link in the last element.
    virtual Result<UniqueFd> openForReading(const std::string& path) const = 0;
};

// The directory is opened without following a link in its own name (relative to its
// parent's descriptor, which is kept for renaming and removing the directory itself), and
// every path below it is looked up from its descriptor, each subfolder opened relative to
// its parent without following a link. A path is looked up once: a link swapped in later for
// the directory or a subfolder is never followed, and nothing outside is reached.
class DirectoryHandle final : public EntryOpener {
  public:
    // Opens `path` ("open PATH: reason"; a symbolic link, with or without a trailing '/',
    // gives "too many levels of symbolic links").
    static Result<DirectoryHandle> open(const std::string& path);

    const std::string& path() const { return path_; }
    const UniqueFd& fd() const { return fd_; }
    const struct stat& status() const { return status_; }

    // The directory's entries now, or those of a subfolder (`path` as below).
    Result<std::vector<DirEntry>> list(const std::string& path) const;
    // `path` (the directory's own path joined with names below it, as the passes build
    // it) as an entry of the open directory that holds it; the directory's own path gives
    // itself as an entry of its parent, with its identity. A path outside stays a plain path.
    Result<EntryAt> entry(std::string_view path) const;
    // The directory as an entry of its parent, with its identity.
    EntryAt self() const;
    Result<UniqueFd> openForReading(const std::string& path) const override;

  private:
    DirectoryHandle() = default;
    // The path below the directory ("" for itself), none when `path` is outside.
    std::optional<std::string> relative(std::string_view path) const;
    // entry(path), `rel` its relative(path), not empty.
    Result<EntryAt> entryBelow(std::string_view path, std::string rel) const;
    // The open subfolder at `rel` ("" for the directory itself: a duplicate).
    Result<UniqueFd> openBelow(const std::string& rel) const;

    std::string path_;   // as given
    std::string clean_;  // cleaned lexically, for comparing the passes' paths
    UniqueFd parent_;    // none where the path's last element is "." or ".."
    std::string name_;   // the own name within the parent
    UniqueFd fd_;
    struct stat status_ {};
};

}  // namespace shelver
