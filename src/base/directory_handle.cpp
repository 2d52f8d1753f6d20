/*
 * Holds a directory open and turns paths into lookups that start from its descriptor. open() fills
 * the fields first; after that relative() compares a path with the cleaned form, as text alone,
 * and its answer picks the route. No value means outside, handled by plain path; an empty string
 * means the directory itself; anything else is walked down from the descriptor.
 */
#include "base/directory_handle.h"

#include <fcntl.h>

#include <cerrno>

#include "base/path.h"

namespace shelver {

namespace {

// The path without its trailing slashes, which would have the kernel follow a link in the
// last element ("dl/link/" names the link's target); "/" stays "/".
std::string withoutTrailingSlashes(const std::string& path) {
    std::string out = path;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Errors name `shown`, the path the caller gave, since `path` may be its parent or its stripped
// form.
Result<UniqueFd> openPath(const std::string& path, int flags, const std::string& shown) {
    // c_str() would end at the NUL and open a different, shorter path.
    if (path.find('\0') != std::string::npos) return failSystem("open", shown, EINVAL);
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return failSystem("open", shown, errno);
    return UniqueFd(fd);
}

}  // namespace

Result<DirectoryHandle> DirectoryHandle::open(const std::string& path) {
    DirectoryHandle handle;
    handle.path_ = path;
    handle.clean_ = cleanLexically(path);
    if (path.empty()) return failSystem("open", path, ENOENT);  // as open("") answers
    const std::string own = withoutTrailingSlashes(path);
    const std::string_view last = ownName(own);
    constexpr int kDirectory = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK;
    if (own == "/" || last == "." || last == "..") {
        // No name of its own in a parent: the hand-off and the removal fail as the kernel
        // refuses them, by path.
        handle.name_ = own;
        handle.fd_ = TRY(openPath(own, kDirectory, path));
    } else {
        // The parent's own path is the administrator's (a downloads folder may well be a
        // link); only the download's own name is the downloads folder's to swap.
        const std::string parent(directoryPart(own));
        // For "in/dl/" this opens "in" and keeps "dl" as the name. O_PATH suffices for lookups and
        // needs no read permission on the parent.
        handle.parent_ = TRY(openPath(parent.empty() ? "." : parent, O_PATH | O_DIRECTORY, path));
        handle.name_ = std::string(last);
        handle.fd_ = TRY(openNoFollowAt(handle.parent_, handle.name_, path));
        handle.status_ = TRY(statOpenFile(handle.fd_, path));
        // Checked on the descriptor already open, so swapping the name cannot change the answer.
        if (!S_ISDIR(handle.status_.st_mode)) return failSystem("open", path, ENOTDIR);
        return handle;
    }
    handle.status_ = TRY(statOpenFile(handle.fd_, path));
    return handle;
}

std::optional<std::string> DirectoryHandle::relative(std::string_view path) const {
    std::string storage;
    const std::string_view c = cleanLexicallyView(path, storage);
    if (c == clean_) return std::string();
    // The general test below would look for a second slash after "/" and miss "/a", which here
    // gives "a".
    if (clean_ == "/") {
        if (c.starts_with('/')) return std::string(c.substr(1));
        return std::nullopt;
    }
    // Cleaned relative paths carry no "./" prefix, so "a/b" is already the answer.
    if (clean_ == ".") {
        if (c.starts_with('/') || c == ".." || c.starts_with("../")) return std::nullopt;
        return std::string(c);
    }
    // The slash must follow directly: with "dl" open, "dl/a/b" gives "a/b" but "dl2/a" is outside.
    if (c.size() > clean_.size() && c.starts_with(clean_) && c[clean_.size()] == '/') {
        return std::string(c.substr(clean_.size() + 1));
    }
    return std::nullopt;
}

Result<UniqueFd> DirectoryHandle::openBelow(const std::string& rel) const {
    // A duplicate, so that the caller can close the result while fd_ stays open.
    const int dup = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return failSystem("open", path_, errno);
    UniqueFd at(dup);
    std::string shown = path_;
    for (size_t pos = 0; pos < rel.size();) {
        const size_t end = std::min(rel.find('/', pos), rel.size());
        const std::string name = rel.substr(pos, end - pos);
        // Grows with each step, so an error names the level that failed.
        shown = pathJoin({shown, name});
        at = TRY(openDirectoryNoFollowAt(at, name, shown));
        pos = end + 1;
    }
    return at;
}

Result<std::vector<DirEntry>> DirectoryHandle::list(const std::string& path) const {
    const auto rel = relative(path);
    if (!rel) return listDirectory(path);
    if (rel->empty()) return listOpenDirectory(fd_, path);
    const UniqueFd below = TRY(openBelow(*rel));
    return listOpenDirectory(below, path);
}

EntryAt DirectoryHandle::self() const {
    // Without a parent, name_ is the whole path and resolves from the working directory. The entry
    // borrows parent_'s descriptor and must not outlive this handle.
    return EntryAt{parent_ ? parent_.get() : AT_FDCWD, name_, path_,
                   std::pair{status_.st_dev, status_.st_ino}, nullptr};
}

Result<EntryAt> DirectoryHandle::entry(std::string_view path) const {
    auto rel = relative(path);
    if (!rel) return plainPath(std::string(path));
    if (rel->empty()) return self();
    return entryBelow(path, std::move(*rel));
}

Result<EntryAt> DirectoryHandle::entryBelow(std::string_view path, std::string rel) const {
    const size_t slash = rel.rfind('/');
    if (slash == std::string::npos) {
        return EntryAt{fd_.get(), std::move(rel), std::string(path), std::nullopt, nullptr};
    }
    // For "a/b/c" this opens "a/b" and leaves "c" as the name; the shared holder keeps that
    // descriptor open as long as the entry lives.
    auto holder = std::make_shared<const UniqueFd>(TRY(openBelow(rel.substr(0, slash))));
    const int dir = holder->get();
    return EntryAt{dir, rel.substr(slash + 1), std::string(path), std::nullopt, std::move(holder)};
}

Result<UniqueFd> DirectoryHandle::openForReading(const std::string& path) const {
    auto rel = relative(path);
    // Qualified, as the bare name would call this method again.
    if (!rel) return shelver::openForReading(path);
    return openForReadingAt(
        TRY(rel->empty() ? Result<EntryAt>(self()) : entryBelow(path, std::move(*rel))));
}

}  // namespace shelver
