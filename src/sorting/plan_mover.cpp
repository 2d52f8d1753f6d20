#include "sorting/plan_mover.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/path.h"
#include "placement/clean.h"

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

std::optional<struct stat> PlanMover::statPlanned(const std::string& path) const {
    if (path.empty()) return std::nullopt;
    const auto where = whereNow(keyOf(path));
    if (!where) return std::nullopt;
    auto st = statPath(*where);
    if (!st) return std::nullopt;
    return *st;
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
        const auto st = statPlanned(prefix);
        if (st && !S_ISDIR(st->st_mode)) return failSystem("mkdir", prefix, ENOTDIR);
    }
    return {};
}

std::optional<dev_t> PlanMover::deviceAbove(const std::string& to) const {
    std::string key = keyOf(to);
    while (key != "/" && !key.empty()) {
        key = parentOf(key);
        // Directories the plan creates or moves in lie on the device of one above them.
        if (whereNow(key) != key) continue;
        if (const auto st = statPath(key)) return st->st_dev;
    }
    return std::nullopt;
}

// The real move falls back to its copy where the rename cannot work: across file
// systems, into the source itself, or onto a name the system refuses (one with a
// NUL byte). The copy opens
// the source, creates a temporary file beside the destination, and carries the
// bytes of a regular file only.
Status PlanMover::checkCopyFallback(const std::string& from, const struct stat& own,
                                    const std::string& to) const {
    const bool refusedName = to.find('\0') != std::string::npos;
    const auto device = deviceAbove(to);
    const bool crosses = device && *device != own.st_dev;
    const bool intoItself = within(keyOf(to), keyOf(from));
    if (!refusedName && !crosses && !intoItself) return {};
    const UniqueFd source = TRY(openForReading(from));
    const struct stat st = TRY(statOpenFile(source, from));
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
    for (const Move& m : moves_) {
        if (parentOf(m.toKey) != dirKey) continue;
        const std::string name(ownName(m.toKey));
        const bool listed = std::any_of(entries.begin(), entries.end(),
                                        [&](const DirEntry& e) { return e.name == name; });
        if (listed || !whereNow(m.toKey)) continue;
        entries.push_back({name, m.planned.isDirectory});
    }
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return entries;
}

Status PlanMover::stop(PlannedMove move, bool attempted, Error error) {
    failed_ = FailedMove{std::move(move), attempted};
    return std::unexpected(std::move(error));
}

Status PlanMover::move(const std::string& from, const std::string& rawTo, MoveReason reason) {
    const std::string to = placement::cleanPath(rawTo);
    const std::string fromKey = keyOf(from);
    const auto source = whereNow(fromKey);
    std::optional<struct stat> own;
    if (source) {
        if (const auto st = lstatPath(*source)) own = *st;
    }
    PlannedMove planned{from, to, reason, own && S_ISDIR(own->st_mode)};

    // Refused before anything is tried.
    if (statPlanned(to))
        return stop(std::move(planned), false, Error{"file already exists: " + to});
    if (auto parents = checkParents(to); !parents) {
        return stop(std::move(planned), false, std::move(parents).error());
    }
    // Tried and failed: no source to rename, and none for the copy to open.
    if (!own) return stop(std::move(planned), true, systemError("open", from, ENOENT));
    if (auto copy = checkCopyFallback(from, *own, to); !copy) {
        return stop(std::move(planned), true, std::move(copy).error());
    }
    moves_.push_back({std::move(planned), fromKey, keyOf(to)});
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
