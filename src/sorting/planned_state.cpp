#include "sorting/planned_state.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "base/path.h"
#include "placement/clean.h"
#include "placement/same_bytes.h"
#include "placement/tree_copy.h"
#include "sorting/naming.h"

namespace shelver::sorting {

namespace {

std::string childOf(const std::string& directory, std::string_view name) {
    std::string child = directory == "/" ? std::string() : directory;
    child += '/';
    child += name;
    return child;
}

// Calls `visit` with the key and each directory above it, deepest first.
template <typename Visit>
void forEachPrefix(std::string_view key, Visit visit) {
    while (!key.empty()) {
        visit(key);
        if (key == "/") return;
        key = parentPath(key);
    }
}

}  // namespace

PlannedState::PlannedState() : workingDirectory_(currentDirectory().value_or("")) {}

// Sources are given as the download directory spells them and destinations as the
// library root does; one absolute form lets the two meet.
std::string PlannedState::keyOf(const std::string& path) const {
    if (path.empty()) return {};
    if (path.front() == '/' || workingDirectory_.empty()) return cleanLexically(path);
    return cleanLexically(workingDirectory_ + "/" + path);
}

std::string_view PlannedState::storedKey(std::string_view path, const std::string& key) {
    if (key == path) return path;
    return index_.keep(key);
}

template <typename Visit>
void PlannedState::forEachEvent(std::string_view key, Visit visit) const {
    index_.forEach(key, [&](uint32_t entry) { visit(eventOf(entry)); });
}

void PlannedState::seed(const std::string& directory, std::vector<DirEntry> entries, dev_t device) {
    seedKey_ = keyOf(directory);
    // Kept for the whole plan, packed.
    seedEntries_ = PackedListing(entries);
    seedDevice_ = device;
}

void PlannedState::seedBelow(const std::string& directory, PackedListing entries) {
    seededBelow_.insert_or_assign(keyOf(directory), std::move(entries));
}

void PlannedState::clear() {
    moves_.clear();
    index_.clear();
    created_.clear();
    failed_.reset();
    removed_.reset();
    removedFolders_.clear();
    removedFolderKeys_.clear();
    paused_ = false;
    folded_.clear();
    renamed_.clear();
    linksLeft_.clear();
    forget();
}

std::optional<std::string> PlannedState::whereNow(const std::string& key) const {
    std::string at = key;
    // Latest move first: a planned destination points back at its source, and
    // whatever lies at or below a planned source is gone. Only the moves before
    // the one that brought the entry to `at` can have moved it before.
    size_t bound = moves_.size();
    for (;;) {
        std::optional<Event> latest;
        std::string_view latestKey;
        forEachPrefix(at, [&](std::string_view prefix) {
            forEachEvent(prefix, [&](const Event& event) {
                if (event.move >= bound) return;
                // A move into its own source is seen at its destination first.
                if (!latest || event.move > latest->move ||
                    (event.move == latest->move && !event.source)) {
                    latest = event;
                    latestKey = prefix;
                }
            });
        });
        if (!latest) return at;
        if (latest->source) return std::nullopt;
        at = std::string(index_.keyAt(2 * latest->move)) + at.substr(latestKey.size());
        bound = latest->move;
    }
}

bool PlannedState::staysPut(std::string_view key) const {
    bool moved = false;
    forEachPrefix(key, [&](std::string_view prefix) {
        if (!moved) forEachEvent(prefix, [&](const Event&) { moved = true; });
    });
    return !moved || whereNow(std::string(key)) == key;
}

std::optional<PlannedState::Known> PlannedState::statKey(const std::string& key,
                                                         Links links) const {
    if (key.empty()) return std::nullopt;
    const auto where = whereNow(key);
    if (!where) return std::nullopt;
    // Inside a directory the plan creates nothing lies on disk: there is nothing to ask
    // (in an album, every destination after the first).
    if (const std::string_view parent = parentPath(*where);
        parent.size() > 1 && created_.contains(parent)) {
        if (!created_.contains(*where)) return std::nullopt;
        return Known{placement::EntryType::kDirectory, deviceAbove(*where).value_or(0)};
    }
    const auto st = links == Links::kFollow ? statPath(*where) : lstatPath(*where);
    if (st) return Known{placement::entryTypeOf(st->st_mode), st->st_dev};
    if (!created_.contains(*where)) return std::nullopt;
    return Known{placement::EntryType::kDirectory, deviceAbove(*where).value_or(0)};
}

std::optional<PlannedState::Known> PlannedState::statSource(const std::string& fromKey,
                                                            const std::string& to,
                                                            const std::string& toKey) const {
    // A file of the listing the run read is taken as it was listed, on the listed
    // directory's device, when its rename stays on that device: then its exact type
    // does not matter. A directory may be a mount point, and a move that falls back
    // to the copy needs the real type (a link, a FIFO): those are asked.
    const bool plainRename = seedDevice_ && deviceAbove(toKey) == seedDevice_ &&
                             !isWithin(toKey, fromKey) && to.find('\0') == std::string::npos;
    if (plainRename && parentPath(fromKey) == seedKey_) {
        const std::string_view name = ownName(fromKey);
        const auto listed = seedEntries_.find(name);
        if (listed && !listed->isDirectory && staysPut(fromKey)) {
            return Known{placement::EntryType::kFile, *seedDevice_};
        }
    }
    return statKey(fromKey, Links::kOwn);
}

std::optional<dev_t> PlannedState::deviceAbove(const std::string& key) const {
    const std::string parent(parentPath(key));
    if (parent.empty()) return std::nullopt;
    if (const auto known = devicesAbove_.find(parent); known != devicesAbove_.end()) {
        return known->second;
    }
    std::optional<dev_t> device;
    std::string at = key;
    while (at != "/" && !at.empty()) {
        at = std::string(parentPath(at));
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

// The checks the creation of the parent directories makes, on the planned state.
Status PlannedState::checkParents(const std::string& to) const {
    return placement::checkParents(
        to, [&](const std::string& prefix) -> std::optional<placement::EntryType> {
            const std::string key = keyOf(prefix);
            // Every directory above a known one is known too.
            if (directories_.contains(key)) return placement::EntryType::kDirectory;
            const auto known = statKey(key, Links::kFollow).or_else([&] { return foldedAs(key); });
            if (!known) return std::nullopt;
            if (known->type == placement::EntryType::kDirectory) directories_.insert(key);
            return known->type;
        });
}

Status PlannedState::writableOnce(const std::string& directory, std::string_view op,
                                  const std::string& shown) const {
    auto known = writeAccess_.find(directory);
    if (known == writeAccess_.end()) {
        known = writeAccess_.emplace(directory, writeAccessError(directory)).first;
    }
    if (known->second != 0) return failSystem(op, shown, known->second);
    return {};
}

// The directories the move changes must let this process change them, as they would be
// asked in the real move: the directory the first missing parent is made in ("mkdir"),
// the source's directory, then the destination's ("rename", naming the side that refuses).
// Directories the plan creates are the run's own.
Status PlannedState::checkWritable(const std::string& from, const std::string& fromKey,
                                   const std::string& to) const {
    std::optional<std::string> destination;
    std::string prefix(parentPath(to));
    std::string below;  // the prefix one level down, as `to` spells it: the one made first
    for (;;) {
        const std::string key = keyOf(prefix.empty() ? "." : prefix);
        if (created_.contains(key)) break;
        const auto where = whereNow(key);
        if (where && created_.contains(*where)) break;
        if (where) {
            if (const auto st = statPath(*where); st && S_ISDIR(st->st_mode)) {
                if (below.empty()) {
                    destination = *where;
                } else {
                    TRY(writableOnce(*where, "mkdir", below));
                }
                break;
            }
        }
        if (prefix.empty() || prefix == "/") break;
        below = prefix;
        prefix = std::string(parentPath(prefix));
    }
    if (const auto source = whereNow(std::string(parentPath(fromKey)));
        source && !created_.contains(*source)) {
        TRY(writableOnce(*source, "rename", from));
    }
    if (destination) TRY(writableOnce(*destination, "rename", to));
    return {};
}

// The real move falls back to its copy where the rename cannot work: across file
// systems, into the source itself, or onto a name the system refuses (one with a
// NUL byte). Across file systems a link is recreated as a link and a directory is
// copied as a tree, which fails at the first entry that is neither a file, a link
// nor a directory; otherwise the copy opens the source, creates a temporary file
// beside the destination, and carries the bytes of a regular file only.
Status PlannedState::checkCopyFallback(const std::string& from, const std::string& fromKey,
                                       const Known& own, const std::string& to,
                                       const std::string& toKey) const {
    const bool refusedName = to.find('\0') != std::string::npos;
    const auto device = deviceAbove(toKey);
    const bool crosses = device && *device != own.device;
    const bool intoItself = isWithin(toKey, fromKey);
    const placement::RenameFate fate = refusedName || intoItself ? placement::RenameFate::kFails
                                       : crosses ? placement::RenameFate::kCrossesDevices
                                                 : placement::RenameFate::kWorks;
    const auto where = [&] { return whereNow(fromKey); };
    switch (TRY(placement::carryOf(to, own.type, fate))) {
        case placement::Carry::kRename:
        case placement::Carry::kRenameError:  // only the attempt shows
        case placement::Carry::kLink:
            return {};
        case placement::Carry::kTree: {
            // A directory the plan creates holds only what the plan moves in.
            const auto now = where();
            if (!now || !lstatPath(*now)) return {};
            TRY(placement::checkTreeCopyable(*now, from));
            return checkCopiedNames(*now, from, to, toKey);
        }
        case placement::Carry::kFileCopy: {
            placement::EntryType opened = own.type;  // a directory the plan creates
            const auto now = where();
            if (now && lstatPath(*now)) {
                const UniqueFd source = TRY(openForReading(from));
                opened = placement::entryTypeOf(TRY(statOpenFile(source, from)).st_mode);
            }
            return placement::checkFileCopyable(from, opened);
        }
    }
    std::unreachable();
}

const placement::FsTraits* PlannedState::traitsAbove(const std::string& key) const {
    const std::string parent(parentPath(key));
    if (parent.empty()) return nullptr;
    if (const auto known = traitsAbove_.find(parent); known != traitsAbove_.end()) {
        return known->second;
    }
    const placement::FsTraits* traits = nullptr;
    std::string at = key;
    while (at != "/" && !at.empty()) {
        at = std::string(parentPath(at));
        if (whereNow(at) != at) continue;
        if (const auto st = statPath(at); st && S_ISDIR(st->st_mode)) {
            traits = &traits_.of(at, st->st_dev);
            break;
        }
    }
    traitsAbove_.emplace(parent, traits);
    return traits;
}

// The move would refuse a name too long only once earlier moves have been made: the
// parents are made, the entry renamed or copied under its name.
Status PlannedState::checkNames(const std::string& to, const std::string& toKey) const {
    const placement::FsTraits* traits = traitsAbove(toKey);
    const placement::FsTraits none;
    const NameLimits& limits = (traits != nullptr ? *traits : none).limits;
    const size_t nameMax = std::min<uint64_t>(limits.nameMax, static_cast<uint64_t>(nameLimit_));
    const auto tooLong = [&](std::string_view path) {
        return ownName(path).size() > nameMax || path.size() >= limits.pathMax;
    };
    const std::string parent(directoryPart(to));
    // Every directory above one that is there, or that the plan makes, is there too: then
    // no level is made and none can be too long.
    const bool parentKnown = !parent.empty() && directories_.contains(keyOf(parent));
    for (size_t pos = 0; !parentKnown && pos < parent.size();) {
        while (pos < parent.size() && parent[pos] == '/') ++pos;
        if (pos >= parent.size()) break;
        const size_t end = parent.find('/', pos);
        const std::string prefix = parent.substr(0, end);
        pos = end;
        const std::string key = keyOf(prefix);
        if (directories_.contains(key) || statKey(key, Links::kFollow)) continue;
        if (tooLong(prefix)) return failSystem("mkdir", prefix, ENAMETOOLONG);
    }
    if (tooLong(to)) return failSystem("rename", to, ENAMETOOLONG);
    if (traits == nullptr || !traits->foldsCase) return {};
    // Where case is folded, the disk itself answers for what is there already.
    const auto same = folded_.find(placement::foldCase(toKey));
    if (same != folded_.end() && same->second != toKey && statKey(same->second, Links::kOwn)) {
        return std::unexpected(placement::alreadyExistsError(to));
    }
    return {};
}

Status PlannedState::checkCopiedNames(const std::string& where, const std::string& from,
                                      const std::string& to, const std::string& toKey) const {
    const placement::FsTraits* traits = traitsAbove(toKey);
    const placement::FsTraits none;
    auto renamed =
        TRY(placement::checkTreeNames(where, from, to, traits != nullptr ? *traits : none));
    for (auto& entry : renamed) renamed_.push_back(std::move(entry));
    return {};
}

std::optional<PlannedState::Known> PlannedState::foldedAs(const std::string& key) const {
    const placement::FsTraits* traits = traitsAbove(key);
    if (traits == nullptr || !traits->foldsCase) return std::nullopt;
    const auto same = folded_.find(placement::foldCase(key));
    if (same == folded_.end() || same->second == key) return std::nullopt;
    return statKey(same->second, Links::kFollow);
}

void PlannedState::noteFolded(const std::string& toKey) {
    const placement::FsTraits* traits = traitsAbove(toKey);
    if (traits == nullptr || !traits->foldsCase) return;
    folded_.emplace(placement::foldCase(toKey), toKey);
    for (std::string parent(parentPath(toKey)); created_.contains(parent);
         parent = std::string(parentPath(parent))) {
        folded_.emplace(placement::foldCase(parent), parent);
    }
}

Result<std::vector<DirEntry>> PlannedState::listOnDisk(const std::string& directory) const {
    return opened_ ? opened_->list(directory) : listDirectory(directory);
}

Result<std::vector<DirEntry>> PlannedState::list(const std::string& directory) {
    const std::string dirKey = keyOf(directory);
    const auto where = whereNow(dirKey);
    if (!where) return failSystem("open", directory, ENOENT);
    // Unmoved, the directory is listed under its own spelling, for the real error text.
    std::vector<DirEntry> entries;
    const auto stayed = [&](const auto& entry) {
        const std::string at = childOf(dirKey, entry.name);
        if (!removedFolderKeys_.empty() && removedFolderKeys_.contains(at)) return false;
        const auto now = whereNow(at);
        return *where == dirKey ? now == at : now == childOf(*where, entry.name);
    };
    const auto below = *where == dirKey ? seededBelow_.find(dirKey) : seededBelow_.end();
    if (*where == seedKey_) {
        // Only what is still there is copied: once the files have moved, that is little.
        for (const PackedListing::Entry entry : seedEntries_) {
            if (stayed(entry)) entries.push_back({std::string(entry.name), entry.isDirectory});
        }
    } else if (below != seededBelow_.end()) {
        for (const PackedListing::Entry entry : below->second) {
            if (stayed(entry)) entries.push_back({std::string(entry.name), entry.isDirectory});
        }
    } else if (auto listed = listOnDisk(*where == dirKey ? directory : *where)) {
        entries = std::move(listed).value();
        std::erase_if(entries, [&](const DirEntry& entry) { return !stayed(entry); });
    } else if (!created_.contains(*where)) {
        return std::unexpected(std::move(listed).error());
    }  // else a directory the plan creates: only what arrives in it
    // What the plan moves in or creates directly inside.
    KeySet listed;
    bool namesKnown = false;
    const auto arrive = [&](std::string_view key) {
        if (parentPath(key) != dirKey) return;
        if (!namesKnown) {
            for (const DirEntry& e : entries) listed.insert(e.name);
            namesKnown = true;
        }
        std::string name(ownName(key));
        if (listed.contains(name)) return;
        if (const auto known = statKey(std::string(key), Links::kOwn)) {
            entries.push_back({name, known->type == placement::EntryType::kDirectory});
            listed.insert(std::move(name));
        }
    };
    for (const std::string& key : created_) arrive(key);
    for (uint32_t to = 1; to < index_.size(); to += 2) arrive(index_.keyAt(to));
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return entries;
}

void PlannedState::createParents(const std::string& toKey) {
    for (std::string parent(parentPath(toKey)); !parent.empty() && parent != "/";
         parent = std::string(parentPath(parent))) {
        if (directories_.contains(parent)) break;
        if (!statKey(parent, Links::kFollow)) created_.insert(parent);
        directories_.insert(parent);
    }
}

void PlannedState::forget() {
    directories_.clear();
    devicesAbove_.clear();
    traitsAbove_.clear();
}

Status PlannedState::stop(PlannedMove move, bool attempted, Error error) {
    failed_ = FailedMove{std::move(move), attempted};
    return std::unexpected(std::move(error));
}

Status PlannedState::move(const std::string& from, const std::string& rawTo, MoveReason reason) {
    return place(from, placement::cleanPath(rawTo), reason, {}, Taken::kCheck);
}

Result<bool> PlannedState::moveUnlessTaken(const std::string& from, const std::string& rawTo,
                                           MoveReason reason, std::string_view taken) {
    std::string to = placement::cleanPath(rawTo);
    if (statKey(keyOf(to), Links::kFollow)) return false;
    TRY(place(from, std::move(to), reason, taken, Taken::kCheckedAbsent));
    return true;
}

Holding PlannedState::holding(const std::string& rawTo) {
    // A link to a directory is merged into like the directory, as the moves follow links.
    const auto known = statKey(keyOf(placement::cleanPath(rawTo)), Links::kFollow);
    if (!known) return Holding::kNothing;
    switch (known->type) {
        case placement::EntryType::kFile:
            return Holding::kFile;
        case placement::EntryType::kDirectory:
            return Holding::kDirectory;
        case placement::EntryType::kLink:
        case placement::EntryType::kOther:
            break;
    }
    return Holding::kOther;
}

Result<bool> PlannedState::dropIfSame(const std::string& from, const std::string& rawTo) {
    std::string to = placement::cleanPath(rawTo);
    const auto source = whereNow(keyOf(from));
    const auto destination = whereNow(keyOf(to));
    if (!source || !destination) return false;
    // What cannot be read is never taken for the same: the entry goes elsewhere instead.
    const auto entry = opened_ ? opened_->entry(*source) : Result<EntryAt>(plainPath(*source));
    if (!entry) return false;
    const auto same = placement::sameBytes(*entry, *destination);
    if (!same || !*same) return false;
    record(PlannedMove(from, to, MoveReason::kIdentical, false));
    return true;
}

std::optional<std::string> PlannedState::otherFormat(const std::string& rawTo) {
    for (std::string& path : otherFormatPaths(placement::cleanPath(rawTo))) {
        if (statKey(keyOf(path), Links::kOwn)) return std::move(path);
    }
    return std::nullopt;
}

void PlannedState::removeIfEmpty(const std::string& directory) {
    const auto entries = list(directory);
    if (!entries || !entries->empty()) return;
    removedFolders_.push_back(directory);
    removedFolderKeys_.insert(keyOf(directory));
}

Status PlannedState::place(const std::string& from, std::string to, MoveReason reason,
                           std::string_view taken, Taken known) {
    const std::string fromKey = keyOf(from);
    const std::string toKey = keyOf(to);
    const auto own = statSource(fromKey, to, toKey);
    const bool isDirectory = own && own->type == placement::EntryType::kDirectory;
    const auto planned = [&] {
        return PlannedMove(from, to, reason, isDirectory, {}, std::string(taken));
    };
    const auto stopHere = [&](bool attempted, Error error) {
        return stop(planned(), attempted, std::move(error));
    };

    // Refused before anything is tried.
    const bool exists = known == Taken::kCheck && statKey(toKey, Links::kFollow).has_value();
    if (auto refused = placement::checkDestination(to, exists); !refused) {
        return stopHere(false, std::move(refused).error());
    }
    if (auto parents = checkParents(to); !parents) {
        return stopHere(false, std::move(parents).error());
    }
    if (auto named = checkNames(to, toKey); !named) {
        return stopHere(false, std::move(named).error());
    }
    // Tried and failed: no source to rename, and none for the copy to open.
    if (!own) return stopHere(true, placement::missingSourceError(from));
    if (auto writable = checkWritable(from, fromKey, to); !writable) {
        return stopHere(false, std::move(writable).error());
    }
    // After the check of the directories, as the real move asks them before making the link.
    if (leavesLink(*own, toKey)) {
        noteLinkLeft(from);
        return {};
    }
    if (auto copy = checkCopyFallback(from, fromKey, *own, to, toKey); !copy) {
        return stopHere(true, std::move(copy).error());
    }
    std::vector<std::string> linksInside;
    if (auto kind = checkKind(from, fromKey, *own, to, toKey, linksInside); !kind) {
        return stopHere(true, std::move(kind).error());
    }
    for (std::string& link : linksInside) noteLinkLeft(std::move(link));

    createParents(toKey);
    noteFolded(toKey);
    // What the checks saw below a directory that moves away is no longer there.
    if (isDirectory || directories_.contains(fromKey)) forget();
    record(planned(), fromKey, toKey);
    return {};
}

void PlannedState::record(PlannedMove move) {
    const std::string fromKey = keyOf(std::string(move.from()));
    const std::string toKey = keyOf(std::string(move.to()));
    record(std::move(move), fromKey, toKey);
}

void PlannedState::record(PlannedMove move, const std::string& fromKey, const std::string& toKey) {
    const PlannedMove& kept = moves_.emplace_back(std::move(move));
    index_.add(storedKey(kept.from(), fromKey));
    index_.add(storedKey(kept.to(), toKey));
}

std::deque<PlannedMove> PlannedState::takeMoves() {
    // The index's views point into the moves' own paths: it goes first.
    index_.clear();
    std::deque<PlannedMove> moves = std::move(moves_);
    moves_.clear();
    return moves;
}

Status PlannedState::removeDirectory(const std::string& directory) {
    removed_ = directory;
    return {};
}

void PlannedState::pause() {
    paused_ = true;
}

}  // namespace shelver::sorting
