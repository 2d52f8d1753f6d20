#include "sorting/passes.h"

#include <algorithm>

#include "base/path.h"
#include "metadata/tag_batch.h"
#include "sorting/second_look.h"

namespace shelver::sorting {

namespace {

// Tags are read this many files at a time, so that a large download never holds
// the tags of all its files at once; every batch is served by the call's one pool of readers.
constexpr size_t kTagBatch = 1024;

}  // namespace

bool checkTags(const metadata::TrackTags& tags) {
    return std::all_of(kAlbumFields.begin(), kAlbumFields.end(),
                       [&](const AlbumField& field) { return !(tags.*field.member).empty(); });
}

std::vector<std::string> missingAlbumFields(const metadata::TrackTags& tags) {
    std::vector<std::string> missing;
    for (const AlbumField& field : kAlbumFields) {
        if ((tags.*field.member).empty()) missing.emplace_back(field.name);
    }
    return missing;
}

bool isHidden(std::string_view name) {
    return name.starts_with('.');
}

Result<metadata::TrackTags> readTagsOfFile(const std::string& path) {
    return metadata::readTagsOfFile(path);
}

// Naming a file needs no album tags, but whether pass 1 happens at all does: its first
// failure counts only once some file has named the album.
ScanResult scanAndPlanOwnTags(const std::string& directory, const std::vector<DirEntry>& entries,
                              Naming& naming, Mover& mover, const EntryOpener& opener) {
    ScanResult scan;
    std::optional<Error> ownTagsFailure;
    std::vector<std::string> paths;
    for (size_t next = 0; next < entries.size();) {
        paths.clear();
        for (; next < entries.size() && paths.size() < kTagBatch; ++next) {
            if (!entries[next].isDirectory)
                paths.push_back(pathJoin({directory, entries[next].name}));
        }
        // Each file is closed as soon as its tags are read, so a download larger than the
        // open-file limit is still read whole; the results do not depend on the timing.
        std::vector<Result<metadata::TrackTags>> tags = metadata::readTagsOfFiles(paths, opener);
        for (size_t i = 0; i < paths.size(); ++i) {
            std::string& path = paths[i];
            const bool qualifies = tags[i] && checkTags(*tags[i]);
            // The scan's own report stops at the file that names the album.
            if (!scan.albumTags) scan.files.push_back({path, tags[i], qualifies});
            if (!tags[i]) scan.unreadable.emplace_back(path, tags[i].error().message);
            if (qualifies && !scan.albumTags) scan.albumTags = *tags[i];
            if (!tags[i] || isHidden(ownName(path)) || ownTagsFailure) continue;
            if (auto moved = doMoveTagged(path, *tags[i], naming, mover); !moved) {
                ownTagsFailure = std::move(moved).error();
            }
        }
    }
    if (scan.albumTags && ownTagsFailure)
        scan.ownTags = std::unexpected(std::move(*ownTagsFailure));
    return scan;
}

Status doMoveTagged(const std::string& path, const metadata::TrackTags& fileTags, Naming& naming,
                    Mover& mover) {
    return mover.move(path, TRY(naming.ownTagsDestination(path, fileTags)), MoveReason::kOwnTags);
}

Status doMoveTaggedPathonly(const std::string& path, const Result<std::string>& albumPath,
                            int64_t nameLimit, Mover& mover) {
    if (!albumPath) return std::unexpected(albumPath.error());
    return mover.move(path, TRY(companionBelow(*albumPath, ownName(path), nameLimit)),
                      MoveReason::kCompanion);
}

Status moveCompanions(const std::string& directory, const Result<std::string>& albumPath,
                      int64_t nameLimit, Mover& mover) {
    const auto entries = TRY(mover.list(directory));
    for (const DirEntry& entry : entries) {
        if (isHidden(entry.name)) continue;
        TRY(doMoveTaggedPathonly(pathJoin({directory, entry.name}), albumPath, nameLimit, mover));
    }
    return {};
}

Status removeIfEmptied(const std::string& directory, std::span<const std::string> hiddenAtStart,
                       Mover& mover) {
    if (const auto entries = TRY(mover.list(directory)); !entries.empty()) {
        if (!holdsSomethingNew(entries, hiddenAtStart)) return {};
        mover.pause();
        if (!TRY(mover.list(directory)).empty()) return {};
    }
    return mover.removeDirectory(directory);
}

Status doMoveNotags(const std::string& directory, const Settings& settings, Mover& mover) {
    // Trailing slashes (as shell completion writes them) do not hide the name.
    const std::string_view folderName = lastElementName(directory);
    const std::string destination =
        TRY(fitBelowRoot(settings.notagsRoot, pathJoin({settings.notagsRoot, folderName}), {},
                         settings.filenameLimit));
    return mover.move(directory, destination, MoveReason::kHandOff);
}

}  // namespace shelver::sorting
