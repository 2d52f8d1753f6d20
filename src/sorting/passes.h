// The passes of a run in order: the album tag scan with pass 1 (files by their own tags),
// pass 2 (companions), pass 3 (the emptied directory), or the untagged hand-off.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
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
    std::vector<ScannedFile> files;  // in name order, up to the one that names the album
    // Why each file whose tags could not be read has none, by path.
    std::vector<std::pair<std::string, std::string>> unreadable;  // in name order
    Status ownTags;  // pass 1's first failure, when some file names the album
};

// The album tag scan and pass 1 in one walk over `entries` (the listing of `directory`):
// each file's tags are read once, for both, with several reads in flight. Each tagged,
// visible file is moved to its own destination through `mover`. Files are opened through
// `opener` (the open download).
ScanResult scanAndPlanOwnTags(const std::string& directory, const std::vector<DirEntry>& entries,
                              Naming& naming, Mover& mover, const EntryOpener& opener);

// A file named from its own tags, moved there.
Status doMoveTagged(const std::string& path, const metadata::TrackTags& fileTags, Naming& naming,
                    Mover& mover);

// A companion entry, moved below the album's directory (`albumPath`, its levels fitted,
// not yet cleaned as a whole) under its own name, cleaned and cut to `nameLimit`.
Status doMoveTaggedPathonly(const std::string& path, const Result<std::string>& albumPath,
                            int64_t nameLimit, Mover& mover);

// Pass 2: everything visible the directory holds now follows into the album's directory.
Status moveCompanions(const std::string& directory, const Result<std::string>& albumPath,
                      int64_t nameLimit, Mover& mover);

// Pass 3: remove the emptied directory, looking once more after a second when it holds
// something new since the first listing, whose hidden names are `hiddenAtStart` (sorted).
Status removeIfEmptied(const std::string& directory, std::span<const std::string> hiddenAtStart,
                       Mover& mover);

// The hand-off: the whole directory below LIBRARY_NOTAGS_ROOT under its own name.
Status doMoveNotags(const std::string& directory, const Settings& settings, Mover& mover);

}  // namespace shelver::sorting
