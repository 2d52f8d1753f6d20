#include "sorting/passes.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/path.h"
#include "metadata/tag_batch.h"
#include "placement/clean.h"
#include "sorting/download_walk.h"
#include "sorting/second_look.h"

namespace shelver::sorting {

namespace {

// Tags are read this many files at a time, so that a large download never holds
// the tags of all its files at once; every batch is served by the call's one pool of readers.
constexpr size_t kTagBatch = 1024;

const std::vector<std::pair<std::string, std::string>> kNoRecordedFolders;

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

namespace {

// Album, Artist and Title: what a file needs for its Artist to stand in for the album's.
bool carriesAlbumArtistTitle(const metadata::TrackTags& tags) {
    return !tags.Album.empty() && !tags.Artist.empty() && !tags.Title.empty();
}

// A file read before any file named the album: filed once one does, or once its artist
// stands in for the album artist.
struct WaitingFile {
    size_t file;  // in DownloadWalk::files
    metadata::TrackTags tags;
};

// True when some files carry Album, Artist and Title, and all those name one album and
// one artist and no album artist.
bool artistStandsIn(const std::vector<WaitingFile>& files) {
    const metadata::TrackTags* first = nullptr;
    for (const WaitingFile& file : files) {
        if (!carriesAlbumArtistTitle(file.tags)) continue;
        if (!file.tags.AlbumArtist.empty()) return false;
        if (!first) {
            first = &file.tags;
        } else if (file.tags.Album != first->Album || file.tags.Artist != first->Artist) {
            return false;
        }
    }
    return first != nullptr;
}

// What pass 2 needs of a folder of the walk.
struct FolderAudio {
    std::optional<metadata::TrackTags> albumTags;  // its first visible complete file's
    bool holdsAudio = false;                       // a visible file whose tags read
    bool audioBelow = false;                       // in it, or in a folder below
};

// Each folder's album directory and the folders of pass 2, once the album is named. A
// subfolder in `recorded` (below the download, as a stopped run's plan gives it) held audio
// when that run planned: it keeps the destination that run gave it, so that its companions
// land where they would have had its audio still been there.
std::vector<CompanionFolder> companionFolders(
    const DownloadWalk& walk, std::vector<FolderAudio>& audio, const Result<std::string>& albumPath,
    const std::string& directory, Naming& naming,
    const std::vector<std::pair<std::string, std::string>>& recorded) {
    std::unordered_map<std::string_view, std::string_view> recordedBelow;
    for (const auto& [below, destination] : recorded) recordedBelow.emplace(below, destination);
    // Each folder's path below the download and what the stopped run recorded for it.
    std::vector<std::string> below(walk.folders.size());
    std::vector<std::optional<std::string_view>> kept(walk.folders.size());
    for (size_t f = 1; f < walk.folders.size() && !recordedBelow.empty(); ++f) {
        const WalkedFolder& folder = walk.folders[f];
        const std::string_view name = ownName(folder.path);
        below[f] = below[folder.parent].empty() ? std::string(name)
                                                : below[folder.parent] + "/" + std::string(name);
        if (const auto it = recordedBelow.find(below[f]); it != recordedBelow.end()) {
            kept[f] = it->second;
            audio[f].audioBelow = true;
        }
    }
    // Each folder comes after its parent, so backwards every folder is seen before it.
    for (size_t f = walk.folders.size(); f-- > 0;) {
        if (audio[f].holdsAudio) audio[f].audioBelow = true;
        const size_t parent = walk.folders[f].parent;
        if (audio[f].audioBelow && parent != kNoFolder) audio[parent].audioBelow = true;
    }
    std::vector<Result<std::string>> destinations;
    destinations.reserve(walk.folders.size());
    std::vector<CompanionFolder> folders;
    for (size_t f = 0; f < walk.folders.size(); ++f) {
        const WalkedFolder& folder = walk.folders[f];
        if (f == 0) {
            destinations.push_back(albumPath);
        } else if (kept[f]) {
            destinations.push_back(std::string(*kept[f]));
        } else if (audio[f].albumTags) {
            destinations.push_back(naming.albumPath(*audio[f].albumTags));
        } else if (const Result<std::string>& above = destinations[folder.parent]; above) {
            destinations.push_back(
                companionBelow(*above, ownName(folder.path), naming.settings().filenameLimit));
        } else {
            destinations.push_back(above);
        }
        if (f == 0 || audio[f].audioBelow) {
            folders.push_back({folder.path, destinations.back(),
                               std::string(f == 0 ? lastElementName(directory)
                                                  : std::string_view(ownName(folder.path))),
                               MoveReason::kCompanion, audio[f].holdsAudio || kept[f].has_value()});
        }
    }
    return folders;
}

// Where a companion entry goes, how deep below its folder it lies, and the reason its moves
// are told by.
struct Joining {
    int64_t nameLimit;  // FILENAME_LIMIT
    size_t depth;
    MoveReason reason;
};

Status joinEntry(const std::string& path, bool isDirectory, const std::string& to,
                 const std::string& folderName, Joining joining, Mover& mover);

// A directory onto a directory: each visible entry joins the one of its name, and the
// directory goes once emptied.
Status mergeInto(const std::string& path, const std::string& to, Joining joining, Mover& mover) {
    for (const DirEntry& entry : TRY(mover.list(path))) {
        if (isHidden(entry.name)) continue;
        TRY(joinEntry(pathJoin({path, entry.name}), entry.isDirectory,
                      TRY(companionBelow(to, entry.name, joining.nameLimit)),
                      std::string(ownName(path)),
                      {joining.nameLimit, joining.depth + 1, joining.reason}, mover));
    }
    mover.removeIfEmpty(path);
    return {};
}

// True when what `to` holds already takes the entry: the same bytes drop it, a directory
// takes a directory's entries.
Result<bool> joinTaken(const std::string& path, bool isDirectory, const std::string& to,
                       Joining joining, Mover& mover) {
    const Holding there = mover.holding(to);
    if (!isDirectory && there == Holding::kFile) return TRY(mover.dropIfSame(path, to));
    if (isDirectory && there == Holding::kDirectory && joining.depth < kMaxFolderDepth) {
        TRY(mergeInto(path, to, joining, mover));
        return true;
    }
    return false;
}

Status joinEntry(const std::string& path, bool isDirectory, const std::string& to,
                 const std::string& folderName, Joining joining, Mover& mover) {
    if (TRY(mover.moveUnlessTaken(path, to, joining.reason, {}))) return {};
    if (TRY(joinTaken(path, isDirectory, to, joining, mover))) return {};
    // Other bytes hold the name: the entry goes beside them, in a folder named after the one
    // it came from, so that pieces of one album sent apart never cover each other.
    const std::string taken = placement::cleanPath(to);
    const std::string folder =
        TRY(companionBelow(directoryPart(taken), folderName, joining.nameLimit));
    const std::string beside = pathJoin({folder, std::string(ownName(taken))});
    if (TRY(mover.moveUnlessTaken(path, beside, joining.reason, taken))) return {};
    if (TRY(joinTaken(path, isDirectory, beside, joining, mover))) return {};
    // Taken by other bytes too: refused, as any move onto a name.
    return mover.move(path, beside, joining.reason);
}

}  // namespace

// Naming a file needs no album tags, but whether pass 1 happens at all does: the files
// read before the first that names the album wait for it, and its first failure counts
// only once some file has named the album.
ScanResult scanAndPlanOwnTags(const std::string& directory, const PackedListing& entries,
                              Naming& naming, Mover& mover, const DirectoryHandle& opened,
                              const std::optional<ResumedAlbum>& resumed) {
    ScanResult scan;
    auto walk = walkDownload(directory, entries, opened);
    if (!walk) {
        scan.walked = std::unexpected(std::move(walk).error());
        return scan;
    }
    const std::vector<WalkedFile>& files = walk->files;
    std::vector<FolderAudio> audio(walk->folders.size());
    std::optional<Error> ownTagsFailure;
    std::vector<WaitingFile> waiting;
    const auto noteAudio = [&](size_t file, const metadata::TrackTags& tags) {
        if (isHidden(files[file].name())) return;
        FolderAudio& folder = audio[files[file].folder];
        folder.holdsAudio = true;
        if (!folder.albumTags && checkTags(tags)) folder.albumTags = tags;
    };
    const auto fileByTags = [&](size_t file, const metadata::TrackTags& tags) {
        if (isHidden(files[file].name()) || ownTagsFailure) return;
        const std::string path = walk->path(file);
        if (auto moved = doMoveTagged(path, tags, naming, mover); !moved) {
            ownTagsFailure = std::move(moved).error();
        }
    };
    std::vector<std::string> paths;
    for (size_t next = 0; next < files.size();) {
        const size_t first = next;
        paths.clear();
        for (; next < files.size() && paths.size() < kTagBatch; ++next) {
            paths.push_back(walk->path(next));
        }
        // Each file is closed as soon as its tags are read, so a download larger than the
        // open-file limit is still read whole; the results do not depend on the timing. Each
        // file is planned as its tags arrive, while the files after it are read.
        metadata::TagReads reads(paths, opened);
        for (size_t i = 0; i < paths.size(); ++i) {
            const size_t file = first + i;
            const std::string& path = paths[i];
            Result<metadata::TrackTags> tags = reads.next();
            const bool qualifies = tags && checkTags(*tags);
            // The scan's own report stops at the file that names the album.
            if (!scan.albumTags) scan.files.push_back({path, tags, qualifies});
            if (!tags) {
                scan.unreadable.emplace_back(path, tags.error().message);
                continue;
            }
            noteAudio(file, *tags);
            if (scan.albumTags) {
                fileByTags(file, *tags);
            } else if (!qualifies) {
                waiting.push_back({file, std::move(*tags)});
            } else {
                scan.albumTags = *tags;
                for (const WaitingFile& w : waiting) fileByTags(w.file, w.tags);
                waiting = {};
                fileByTags(file, *scan.albumTags);
            }
        }
    }
    if (!scan.albumTags && artistStandsIn(waiting)) {
        scan.albumArtistFromArtist = true;
        for (WaitingFile& w : waiting) {
            if (carriesAlbumArtistTitle(w.tags)) {
                w.tags.AlbumArtist = w.tags.Artist;
                if (!scan.albumTags) scan.albumTags = w.tags;
                noteAudio(w.file, w.tags);
            }
            fileByTags(w.file, w.tags);
        }
    }
    std::sort(scan.unreadable.begin(), scan.unreadable.end());
    if (!scan.albumTags && !resumed) return scan;
    for (size_t f = 1; f < walk->folders.size(); ++f) {
        scan.listings.emplace_back(walk->folders[f].path, std::move(walk->listings[f - 1]));
    }
    if (scan.albumTags && ownTagsFailure) {
        scan.ownTags = std::unexpected(std::move(*ownTagsFailure));
    }
    scan.folders = companionFolders(
        *walk, audio,
        resumed ? Result<std::string>(resumed->albumPath) : naming.albumPath(*scan.albumTags),
        directory, naming, resumed ? resumed->folders : kNoRecordedFolders);
    return scan;
}

Status doMoveTagged(const std::string& path, const metadata::TrackTags& fileTags, Naming& naming,
                    Mover& mover) {
    const std::string to = TRY(naming.ownTagsDestination(path, fileTags));
    if (!naming.settings().duplicatesRoot) {
        if (TRY(mover.moveUnlessTaken(path, to, MoveReason::kOwnTags, {}))) return {};
        if (mover.holding(to) == Holding::kFile && TRY(mover.dropIfSame(path, to))) return {};
        // Other bytes at the name: refused, as any move onto a name.
        return mover.move(path, to, MoveReason::kOwnTags);
    }
    // With a place for second copies, what is not filed already goes there when the album
    // holds other bytes at its name, or another format of it.
    std::string taken;
    switch (mover.holding(to)) {
        case Holding::kNothing:
            if (auto other = mover.otherFormat(to)) {
                taken = std::move(*other);
                break;
            }
            return mover.move(path, to, MoveReason::kOwnTags);
        case Holding::kFile:
            if (TRY(mover.dropIfSame(path, to))) return {};
            taken = placement::cleanPath(to);
            break;
        case Holding::kDirectory:
        case Holding::kOther:
            taken = placement::cleanPath(to);
            break;
    }
    const std::string second = TRY(naming.duplicateDestination(path, fileTags));
    if (TRY(mover.moveUnlessTaken(path, second, MoveReason::kDuplicate, taken))) return {};
    if (mover.holding(second) == Holding::kFile && TRY(mover.dropIfSame(path, second))) return {};
    return mover.move(path, second, MoveReason::kDuplicate);
}

Status doMoveTaggedPathonly(const std::string& path, bool isDirectory, const std::string& to,
                            const std::string& folderName, int64_t nameLimit, Mover& mover,
                            MoveReason reason) {
    return joinEntry(path, isDirectory, to, folderName, {nameLimit, 0, reason}, mover);
}

Status moveCompanions(const std::vector<CompanionFolder>& folders, int64_t nameLimit,
                      Mover& mover) {
    std::unordered_set<std::string_view> walked;
    for (const CompanionFolder& folder : folders) walked.insert(folder.path);
    for (const CompanionFolder& folder : folders) {
        const auto entries = TRY(mover.list(folder.path));
        for (const DirEntry& entry : entries) {
            if (isHidden(entry.name)) continue;
            const std::string path = pathJoin({folder.path, entry.name});
            if (entry.isDirectory && walked.contains(path)) continue;
            if (!folder.destination) return std::unexpected(folder.destination.error());
            TRY(doMoveTaggedPathonly(
                path, entry.isDirectory,
                TRY(companionBelow(*folder.destination, entry.name, nameLimit)), folder.name,
                nameLimit, mover, folder.reason));
        }
    }
    for (size_t f = folders.size(); f-- > 1;) mover.removeIfEmpty(folders[f].path);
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
