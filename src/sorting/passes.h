// The passes of a run in order: the album tag scan with pass 1 (files by their own tags),
// pass 2 (companions), pass 3 (the emptied directory), or the untagged hand-off.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/directory_handle.h"
#include "base/error.h"
#include "base/packed_listing.h"
#include "base/sys.h"
#include "metadata/track_tags.h"
#include "sorting/mover.h"
#include "sorting/naming.h"
#include "sorting/run_plan.h"
#include "sorting/settings.h"

namespace shelver::sorting {

// The fields a file's tags must all fill (at least one byte each) to name the album,
// in the order the scan checks them.
struct AlbumField {
    std::string_view name;
    std::string metadata::TrackTags::*member;
};
inline constexpr std::array kAlbumFields = {
    AlbumField{"Album", &metadata::TrackTags::Album},
    AlbumField{"AlbumArtist", &metadata::TrackTags::AlbumArtist},
    AlbumField{"Artist", &metadata::TrackTags::Artist},
    AlbumField{"Title", &metadata::TrackTags::Title},
};

// True when every album field holds at least one byte.
bool checkTags(const metadata::TrackTags& tags);
// The album fields that are empty, in the order of kAlbumFields.
std::vector<std::string> missingAlbumFields(const metadata::TrackTags& tags);

// A hidden entry (its name starts with '.') is never moved by the tagged passes.
bool isHidden(std::string_view name);

// Opens a file without blocking and reads its tags; any failure means no tags.
Result<metadata::TrackTags> readTagsOfFile(const std::string& path);

// What the scan found, for the plan.
struct ScanResult {
    std::optional<metadata::TrackTags> albumTags;  // of the first file with complete album tags
    bool albumArtistFromArtist = false;            // see RunPlan
    std::vector<ScannedFile> files;  // in reading order, up to the one that names the album
    // Why each file whose tags could not be read has none, by path.
    std::vector<std::pair<std::string, std::string>> unreadable;  // sorted by path
    Status walked;   // the walk's failure (a listing below, too many entries)
    Status ownTags;  // pass 1's first failure, when some file names the album
    // The folders of pass 2, when some file names the album.
    std::vector<CompanionFolder> folders;
    // Each subfolder walked, with its listing as the walk read it.
    std::vector<std::pair<std::string, PackedListing>> listings;
};

// The album tag scan and pass 1 in one walk over the download `directory` (`entries` is
// its listing) and every visible folder below it: each file's tags are read once, for
// both, with several reads in flight. Once some file names the album, each tagged,
// visible file is filed by its own tags through `mover` (doMoveTagged). Files are
// opened, and the folders below listed, through `opened` (the open download).
// With `resumed` (the album a stopped run of the download chose), the download's companions
// follow that album, even when no file left names one, and each subfolder that held audio
// keeps the destination that run gave it, even when its audio is gone.
ScanResult scanAndPlanOwnTags(const std::string& directory, const PackedListing& entries,
                              Naming& naming, Mover& mover, const DirectoryHandle& opened,
                              const std::optional<ResumedAlbum>& resumed = std::nullopt);

// A file named from its own tags, moved there; one whose destination holds its very
// bytes is dropped. With LIBRARY_DUPLICATES_ROOT, one that would land on other bytes or
// beside another format of itself goes below that root instead.
Status doMoveTagged(const std::string& path, const metadata::TrackTags& fileTags, Naming& naming,
                    Mover& mover);

// A companion entry, moved to `to` (fitted, not yet cleaned as a whole), joining what is there: a
// file of the same bytes is dropped, a directory onto a directory is merged entry by entry, and
// anything else meeting other bytes goes into a subfolder named `folderName` beside them.
// Each name below the one it joins is cleaned and cut to `nameLimit` as a file's. Every move is
// told by `reason`; a drop is `identical` whatever it is.
Status doMoveTaggedPathonly(const std::string& path, bool isDirectory, const std::string& to,
                            const std::string& folderName, int64_t nameLimit, Mover& mover,
                            MoveReason reason = MoveReason::kCompanion);

// Pass 2: everything visible each folder holds now follows its album, except the folders
// of pass 2 themselves, each under its own name cleaned and cut to `nameLimit`, its moves told
// by the folder's reason; then the folders emptied are removed, deepest first.
Status moveCompanions(const std::vector<CompanionFolder>& folders, int64_t nameLimit, Mover& mover);

// Pass 3: remove the emptied directory, looking once more after a second when it holds
// something new since the first listing, whose hidden names are `hiddenAtStart` (sorted).
Status removeIfEmptied(const std::string& directory, std::span<const std::string> hiddenAtStart,
                       Mover& mover);

// The hand-off: the whole directory below LIBRARY_NOTAGS_ROOT under its own name.
Status doMoveNotags(const std::string& directory, const Settings& settings, Mover& mover);

}  // namespace shelver::sorting
