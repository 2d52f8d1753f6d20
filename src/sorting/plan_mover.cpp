#include "sorting/plan_mover.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/path.h"
#include "placement/clean.h"
#include "placement/tree_copy.h"

namespace shelver::sorting {

namespace {

// True when `path` is `prefix` or lies below it.
bool within(const std::string& path, const std::string& prefix) {
    if (prefix.empty()) return false;
    if (path.size() < prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
    return path.size() == prefix.size() || prefix == "/" || path[prefix.size()] == '/';
}

std::string childOf(const std::string& directory, const std::string& name) {
    return directory == "/" ? "/" + name : directory + "/" + name;
}

std::string parentOf(const std::string& key) {
    const size_t slash = key.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : key.substr(0, slash);
}

std::string currentDirectory() {
    std::string buffer(4096, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return {};  // paths then compare as they are written
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    return buffer;
}

}  // namespace

PlanMover::PlanMover() : workingDirectory_(currentDirectory()) {}

std::vector<PlannedMove> PlanMover::moves() const {
    std::vector<PlannedMove> out;
    for (const Move& m : moves_) out.push_back(m.planned);
    return out;
}

// Sources are given as the download directory spells them and destinations as the
// library root does; one absolute form lets the two meet.
std::string PlanMover::keyOf(const std::string& path) const {
    if (path.empty()) return {};
    if (path.front() == '/' || workingDirectory_.empty()) return cleanLexically(path);
    return cleanLexically(workingDirectory_ + "/" + path);
}

std::optional<std::string> PlanMover::whereNow(const std::string& key) const {
    std::string at = key;
    // Latest move first: a planned destination points back at its source, and
    // whatever lies at or below a planned source is gone.
    for (auto m = moves_.rbegin(); m != moves_.rend(); ++m) {
        if (within(at, m->toKey)) {
            at = m->fromKey + at.substr(m->toKey.size());
        } else if (within(at, m->fromKey)) {
            return std::nullopt;
        }
    }
    return at;
}

std::optional<struct stat> PlanMover::statKey(const std::string& key, Links links) const {
    if (key.empty()) return std::nullopt;
    const auto where = whereNow(key);
    if (!where) return std::nullopt;
    const auto st = links == Links::kFollow ? statPath(*where) : lstatPath(*where);
    if (st) return *st;
    if (!created_.contains(*where)) return std::nullopt;
    struct stat made {};
    made.st_mode = S_IFDIR | 0777;
    made.st_dev = deviceAbove(*where).value_or(0);
    return made;
}

std::optional<dev_t> PlanMover::deviceAbove(const std::string& key) const {
    std::string at = key;
    while (at != "/" && !at.empty()) {
        at = parentOf(at);
        // Directories the plan creates or moves in lie on the device of one above them.
        if (whereNow(at) != at) continue;
        if (const auto st = statPath(at)) return st->st_dev;
    }
    return std::nullopt;
}

// The checks the creation of the parent directories makes, top down: each prefix
// that exists must be a directory.
Status PlanMover::checkParents(const std::string& to) const {
    const size_t slash = to.rfind('/');
    if (slash == std::string::npos) return {};  // the working directory
    const std::string parent = to.substr(0, slash + 1);
    if (parent.find('\0') != std::string::npos) return failSystem("mkdir", parent, EINVAL);
    size_t pos = 0;
    while (pos < parent.size()) {
        while (pos < parent.size() && parent[pos] == '/') ++pos;
        if (pos >= parent.size()) break;
        const size_t end = parent.find('/', pos);
        const std::string prefix = parent.substr(0, end);
        pos = end;
        const auto st = statKey(keyOf(prefix), Links::kFollow);
        if (st && !S_ISDIR(st->st_mode)) return failSystem("mkdir", prefix, ENOTDIR);
    }
    return {};
}

// The real move falls back to its copy where the rename cannot work: across file
// systems, into the source itself, or onto a name the system refuses (one with a
// NUL byte). Across file systems a link is recreated as a link and a directory is
// copied as a tree, which fails at the first entry that is neither a file, a link
// nor a directory; otherwise the copy opens the source, creates a temporary file
// beside the destination, and carries the bytes of a regular file only.
Status PlanMover::checkCopyFallback(const std::string& from, const std::string& fromKey,
                                    const struct stat& own, const std::string& to,
                                    const std::string& toKey) const {
    const bool refusedName = to.find('\0') != std::string::npos;
    const auto device = deviceAbove(toKey);
    const bool crosses = device && *device != own.st_dev;
    const bool intoItself = within(toKey, fromKey);
    if (!refusedName && !crosses && !intoItself) return {};
    // A link is never copied as a file: it crosses as a link, and fails only on the name.
    if (S_ISLNK(own.st_mode)) return refusedName ? failSystem("open", to, EINVAL) : Status{};
    const auto where = whereNow(fromKey);
    const bool onDisk = where && lstatPath(*where);
    if (crosses && !intoItself && !refusedName) {
        // A directory the plan creates holds only what the plan moves in.
        if (S_ISDIR(own.st_mode))
            return onDisk ? placement::checkTreeCopyable(*where, from) : Status{};
    }
    struct stat st = own;  // a directory the plan creates
    if (onDisk) {
        const UniqueFd source = TRY(openForReading(from));
        st = TRY(statOpenFile(source, from));
    }
    if (refusedName) return failSystem("open", to, EINVAL);
    if (S_ISDIR(st.st_mode)) return failSystem("read", from, EISDIR);
    if (!S_ISREG(st.st_mode)) return failSystem("read", from, EINVAL);
    return {};
}

Result<std::vector<DirEntry>> PlanMover::list(const std::string& directory) {
    const std::string dirKey = keyOf(directory);
    const auto where = whereNow(dirKey);
    if (!where) return failSystem("open", directory, ENOENT);
    // Unmoved, the directory is listed under its own spelling, for the real error text.
    auto entries = TRY(listDirectory(*where == dirKey ? directory : *where));
    std::erase_if(entries, [&](const DirEntry& entry) {
        return whereNow(childOf(dirKey, entry.name)) != childOf(*where, entry.name);
    });
    // What the plan moves in or creates directly inside.
    std::vector<std::string> arrived(created_.begin(), created_.end());
    for (const Move& m : moves_) arrived.push_back(m.toKey);
    for (const std::string& key : arrived) {
        if (parentOf(key) != dirKey) continue;
        const std::string name(ownName(key));
        const bool listed = std::any_of(entries.begin(), entries.end(),
                                        [&](const DirEntry& e) { return e.name == name; });
        const auto st = statKey(key, Links::kOwn);
        if (!listed && st) entries.push_back({name, S_ISDIR(st->st_mode)});
    }
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return entries;
}

void PlanMover::createParents(const std::string& toKey) {
    for (std::string parent = parentOf(toKey); !parent.empty() && parent != "/";
         parent = parentOf(parent)) {
        if (!statKey(parent, Links::kFollow)) created_.insert(parent);
    }
}

Status PlanMover::stop(PlannedMove move, bool attempted, Error error) {
    // A move that is tried has created its parents before it fails; they stay.
    if (attempted) createParents(keyOf(move.to));
    failed_ = FailedMove{std::move(move), attempted};
    return std::unexpected(std::move(error));
}

Status PlanMover::move(const std::string& from, const std::string& rawTo, MoveReason reason) {
    const std::string to = placement::cleanPath(rawTo);
    const std::string fromKey = keyOf(from);
    const std::string toKey = keyOf(to);
    const auto own = statKey(fromKey, Links::kOwn);
    PlannedMove planned{from, to, reason, own && S_ISDIR(own->st_mode)};

    // Refused before anything is tried.
    if (statKey(toKey, Links::kFollow)) {
        return stop(std::move(planned), false, Error{"file already exists: " + to});
    }
    if (auto parents = checkParents(to); !parents) {
        return stop(std::move(planned), false, std::move(parents).error());
    }
    // Tried and failed: no source to rename, and none for the copy to open.
    if (!own) return stop(std::move(planned), true, systemError("open", from, ENOENT));
    if (auto copy = checkCopyFallback(from, fromKey, *own, to, toKey); !copy) {
        return stop(std::move(planned), true, std::move(copy).error());
    }

    createParents(toKey);
    moves_.push_back({std::move(planned), fromKey, toKey});
    return {};
}

Status PlanMover::removeDirectory(const std::string& directory) {
    removed_ = directory;
    return {};
}

void PlanMover::pause() {
    paused_ = true;
}

}  // namespace shelver::sorting
