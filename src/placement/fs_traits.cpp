#include "placement/fs_traits.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <vector>

#include "base/path.h"
#include "base/sys.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace shelver::placement {

namespace {

// The kernel's own drivers of file systems that always fold case (linux/magic.h); through
// FUSE every file system reports FUSE's type, so there only a look-up tells.
constexpr std::array<uint64_t, 2> kFoldingTypes = {0x4d44 /* FAT */, 0x2011BAB0 /* exFAT */};

// Entries of a directory tried when no directory above it has a letter in its name.
constexpr size_t kEntriesTried = 16;

std::string childOf(const std::string& directory, std::string_view name) {
    return directory == "/" ? "/" + std::string(name) : directory + "/" + std::string(name);
}

// `name` with its first ASCII letter in the other case; none when it has no such letter.
std::optional<std::string> flippedName(std::string_view name) {
    const auto letter = std::find_if(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    if (letter == name.end()) return std::nullopt;
    std::string flipped(name);
    flipped[static_cast<size_t>(letter - name.begin())] ^= 0x20;
    return flipped;
}

enum class Answer { kFolds, kKeepsCase, kUnknown };

// How the file system answers a look-up of the entry `name` of `parent` (whose own status is
// `own`) under another spelling.
Answer lookUpFlipped(const std::string& parent, std::string_view name, const struct stat& own) {
    const auto flipped = flippedName(name);
    if (!flipped) return Answer::kUnknown;
    const auto other = lstatPath(childOf(parent, *flipped));
    if (!other) return Answer::kKeepsCase;
    if (other->st_dev != own.st_dev) return Answer::kUnknown;
    if (other->st_ino == own.st_ino) return Answer::kFolds;
    // FUSE may number one entry anew for each spelling it is looked up by: the listing
    // tells whether the other spelling is an entry of its own.
    const auto entries = listDirectory(parent);
    if (!entries) return Answer::kUnknown;
    const bool ownEntry = std::any_of(entries->begin(), entries->end(),
                                      [&](const DirEntry& e) { return e.name == *flipped; });
    return ownEntry ? Answer::kKeepsCase : Answer::kFolds;
}

bool probeFolding(const std::string& directory, dev_t device) {
    // The directory and those above it, up to the root of its file system.
    for (std::string at = directory; !at.empty() && at != "/";) {
        const std::string parent(parentPath(at));
        if (parent.empty()) break;
        const auto above = statPath(parent);
        if (!above || above->st_dev != device) break;
        if (const auto own = lstatPath(at)) {
            const Answer answer = lookUpFlipped(parent, ownName(at), *own);
            if (answer != Answer::kUnknown) return answer == Answer::kFolds;
        }
        at = parent;
    }
    // The root of a file system has no name of its own on it: its entries have.
    const auto entries = listDirectory(directory);
    size_t tried = 0;
    for (const DirEntry& entry : entries ? *entries : std::vector<DirEntry>{}) {
        if (tried == kEntriesTried) break;
        if (!flippedName(entry.name)) continue;
        ++tried;
        const auto own = lstatPath(childOf(directory, entry.name));
        if (!own || own->st_dev != device) continue;
        const Answer answer = lookUpFlipped(directory, entry.name, *own);
        if (answer != Answer::kUnknown) return answer == Answer::kFolds;
    }
    const auto type = fileSystemTypeOf(directory);
    return type &&
           std::find(kFoldingTypes.begin(), kFoldingTypes.end(), *type) != kFoldingTypes.end();
}

}  // namespace

std::string foldCase(std::string_view name) {
    std::string folded;
    folded.reserve(name.size());
    for (size_t pos = 0; pos < name.size();) {
        const Utf8Char c = decodeUtf8(name, pos);
        if (c.valid) {
            appendUtf8(folded, unicode::simpleCaseFold(c.cp));
        } else {
            folded.append(name.substr(pos, c.length));
        }
        pos += c.length;
    }
    return folded;
}

const FsTraits& FsTraitsCache::of(const std::string& directory, dev_t device) {
    if (const auto found = known_.find(device); found != known_.end()) return found->second;
    FsTraits traits;
    traits.foldsCase = probeFolding(directory, device);
    if (const auto limits = nameLimitsOf(directory)) traits.limits = *limits;
    traits.kind = fsKindOf(device, fileSystemTypeOf(directory));
    return known_.emplace(device, traits).first->second;
}

bool refusesLinks(const Error& error, const std::string& path) {
    static constexpr std::array kRefusals = {EPERM, ENOSYS, EOPNOTSUPP};
    return std::any_of(kRefusals.begin(), kRefusals.end(), [&](int err) {
        return error.message == systemError("symlink", path, err).message;
    });
}

}  // namespace shelver::placement
