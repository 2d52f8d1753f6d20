// The album tag scan and the untagged hand-off.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "metadata/track_tags.h"
#include "sorting/mover.h"

namespace shelver::sorting {

// True when album, album artist, artist and title all hold at least one byte.
bool checkTags(const metadata::TrackTags& tags);

// Reads the tags of the directory's files in name order and returns those of the
// first file with complete album tags. Never fails: problems mean "none found".
std::optional<metadata::TrackTags> getTagsInDir(const std::string& directory);

// What the scan made of one file, for a report of why no file qualified.
struct ScanStep {
    const std::string& path;
    const Result<metadata::TrackTags>& tags;  // the reader's outcome
    bool qualifies;
};
// The same scan, telling `observe` about every file it reads.
std::optional<metadata::TrackTags> getTagsInDir(const std::string& directory,
                                                void (*observe)(const ScanStep&, void*),
                                                void* context);

// Moves the whole directory below LIBRARY_NOTAGS_ROOT under its own name.
Status doMoveNotags(const std::string& directory, Mover& mover);

// Opens a file without blocking and reads its tags; any failure means no tags.
Result<metadata::TrackTags> readTagsOfFile(const std::string& path);

}  // namespace shelver::sorting
