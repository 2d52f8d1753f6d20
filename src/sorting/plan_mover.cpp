#include "sorting/plan_mover.h"

#include <algorithm>
#include <cerrno>

#include "base/path.h"
#include "placement/clean.h"

namespace shelver::sorting {

namespace {

// True when `path` is `prefix` or lies below it.
bool within(std::string_view path, std::string_view prefix) {
    if (prefix.empty()) return false;
    if (!path.starts_with(prefix)) return false;
    return path.size() == prefix.size() || prefix == "/" || path[prefix.size()] == '/';
}

std::string childOf(const std::string& directory, const std::string& name) {
    return directory == "/" ? "/" + name : directory + "/" + name;
}

std::string_view parentOf(std::string_view key) {
    const size_t slash = key.rfind('/');
    if (slash == std::string_view::npos) return {};
    return slash == 0 ? std::string_view("/") : key.substr(0, slash);
}

// Calls `visit` with the key and each directory above it, deepest first.
template <typename Visit>
void forEachPrefix(std::string_view key, Visit visit) {
    while (!key.empty()) {
        visit(key);
        if (key == "/") return;
        key = parentOf(key);
    }
}

}  // namespace

PlanMover::PlanMover() : workingDirectory_(currentDirectory().value_or("")) {}

// Sources are given as the download directory spells them and destinations as the
// library root does; one absolute form lets the two meet.
std::string PlanMover::keyOf(const std::string& path) const {
    if (path.empty()) return {};
    if (path.front() == '/' || workingDirectory_.empty()) return cleanLexically(path);
    return cleanLexically(workingDirectory_ + "/" + path);
}

void PlanMover::seed(const std::string& directory, const std::vector<DirEntry>& entries) {
    seedKey_ = keyOf(directory);
    seedEntries_ = entries;
    seedIsDirectory_.clear();
    for (const DirEntry& entry : entries) seedIsDirectory_[entry.name] = entry.isDirectory;
    if (const auto st = statPath(directory)) seedDevice_ = st->st_dev;
}

std::optional<std::string> PlanMover::whereNow(const std::string& key) const {
    std::string at = key;
    // Latest move first: a planned destination points back at its source, and
    // whatever lies at or below a planned source is gone. Only the moves before
    // the one that brought the entry to `at` can have moved it before.
    size_t bound = moves_.size();
    for (;;) {
        std::optional<Event> latest;
        std::string_view latestKey;
        forEachPrefix(at, [&](std::string_view prefix) {
            const auto found = events_.find(prefix);
            if (found == events_.end()) return;
            for (auto e = found->second.rbegin(); e != found->second.rend(); ++e) {
                if (e->move >= bound) continue;
                // A move into its own source is seen at its destination first.
                if (!latest || e->move > latest->move || (e->move == latest->move && !e->source)) {
                    latest = *e;
                    latestKey = prefix;
                }
                break;
            }
        });
        if (!latest) return at;
        if (latest->source) return std::nullopt;
        at = fromKeys_[latest->move] + at.substr(latestKey.size());
        bound = latest->move;
    }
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

std::optional<struct stat> PlanMover::statSource(const std::string& fromKey) const {
    // A file of the listing the run read is taken as it was listed: its own type,
    // on the listed directory's device. A directory may be a mount point: asked.
    if (seedDevice_ && parentOf(fromKey) == seedKey_) {
        const auto listed = seedIsDirectory_.find(ownName(fromKey));
        if (listed != seedIsDirectory_.end() && !listed->second && whereNow(fromKey) == fromKey) {
            struct stat st {};
            st.st_mode = S_IFREG | 0666;
            st.st_dev = *seedDevice_;
            return st;
        }
    }
    return statKey(fromKey, Links::kOwn);
}

std::optional<dev_t> PlanMover::deviceAbove(const std::string& key) const {
    const std::string parent(parentOf(key));
    if (parent.empty()) return std::nullopt;
    if (const auto known = devicesAbove_.find(parent); known != devicesAbove_.end()) {
        return known->second;
    }
    std::optional<dev_t> device;
    std::string at = key;
    while (at != "/" && !at.empty()) {
        at = std::string(parentOf(at));
        // Directories the plan creates or moves in lie on the device of one above them.
        if (whereNow(at) != at) continue;
        if (const auto st = statPath(at)) {
            device = st->st_dev;
            break;
        }
    }
    devicesAbove_.emplace(parent, device);
    return device;
}

// The checks the creation of the parent directories makes, top down: each prefix
// that exists must be a directory.
Status PlanMover::checkParents(const std::string& to) const {
    const size_t slash = to.rfind('/');
    if (slash == std::string::npos) return {};  // the working directory
    const std::string parent = to.substr(0, slash + 1);
    if (parent.find('\0') != std::string::npos) return failSystem("mkdir", parent, EINVAL);
    // Every directory above a known one is known too.
    if (directories_.contains(keyOf(parent))) return {};
    size_t pos = 0;
    while (pos < parent.size()) {
        while (pos < parent.size() && parent[pos] == '/') ++pos;
        if (pos >= parent.size()) break;
        const size_t end = parent.find('/', pos);
        const std::string prefix = parent.substr(0, end);
        pos = end;
        const std::string key = keyOf(prefix);
        if (directories_.contains(key)) continue;
        const auto st = statKey(key, Links::kFollow);
        if (st && !S_ISDIR(st->st_mode)) return failSystem("mkdir", prefix, ENOTDIR);
        if (st) directories_.insert(key);
    }
    return {};
}

// The real move falls back to its copy where the rename cannot work: across file
// systems, into the source itself, or onto a name the system refuses (one with a
// NUL byte). The copy opens the source, creates a temporary file beside the
// destination, and carries the bytes of a regular file only.
Status PlanMover::checkCopyFallback(const std::string& from, const std::string& fromKey,
                                    const struct stat& own, const std::string& to,
                                    const std::string& toKey) const {
    const bool refusedName = to.find('\0') != std::string::npos;
    const auto device = deviceAbove(toKey);
    const bool crosses = device && *device != own.st_dev;
    const bool intoItself = within(toKey, fromKey);
    if (!refusedName && !crosses && !intoItself) return {};
    struct stat st = own;  // a directory the plan creates
    if (lstatPath(*whereNow(fromKey))) {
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
    auto entries = *where == seedKey_ ? seedEntries_
                                      : TRY(listDirectory(*where == dirKey ? directory : *where));
    std::erase_if(entries, [&](const DirEntry& entry) {
        return whereNow(childOf(dirKey, entry.name)) != childOf(*where, entry.name);
    });
    // What the plan moves in or creates directly inside.
    KeySet listed;
    const auto arrive = [&](const std::string& key) {
        if (parentOf(key) != dirKey) return;
        if (listed.empty()) {
            for (const DirEntry& e : entries) listed.insert(e.name);
        }
        std::string name(ownName(key));
        if (listed.contains(name)) return;
        if (const auto st = statKey(key, Links::kOwn)) {
            entries.push_back({name, S_ISDIR(st->st_mode)});
            listed.insert(std::move(name));
        }
    };
    for (const std::string& key : created_) arrive(key);
    for (const std::string& key : toKeys_) arrive(key);
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return entries;
}

void PlanMover::createParents(const std::string& toKey) {
    for (std::string parent(parentOf(toKey)); !parent.empty() && parent != "/";
         parent = std::string(parentOf(parent))) {
        if (directories_.contains(parent)) break;
        if (!statKey(parent, Links::kFollow)) created_.insert(parent);
        directories_.insert(parent);
    }
}

void PlanMover::forget() {
    directories_.clear();
    devicesAbove_.clear();
}

Status PlanMover::stop(PlannedMove move, bool attempted, Error error) {
    failed_ = FailedMove{std::move(move), attempted};
    return std::unexpected(std::move(error));
}

Status PlanMover::move(const std::string& from, const std::string& rawTo, MoveReason reason) {
    std::string to = placement::cleanPath(rawTo);
    std::string fromKey = keyOf(from);
    std::string toKey = keyOf(to);
    const auto own = statSource(fromKey);
    PlannedMove planned{from, to, rawTo, reason, own && S_ISDIR(own->st_mode)};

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
    // What the checks saw below a directory that moves away is no longer there.
    if (planned.isDirectory || directories_.contains(fromKey)) forget();
    const auto index = static_cast<uint32_t>(moves_.size());
    events_[fromKey].push_back({index, true});
    events_[toKey].push_back({index, false});
    moves_.push_back(std::move(planned));
    fromKeys_.push_back(std::move(fromKey));
    toKeys_.push_back(std::move(toKey));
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
