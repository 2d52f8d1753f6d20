// The album tag scan and the untagged hand-off.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/sys.h"
#include "metadata/track_tags.h"
#include "sorting/mover.h"
#include "sorting/settings.h"

namespace shelver::sorting {

// True when album, album artist, artist and title all hold at least one byte.
bool checkTags(const metadata::TrackTags& tags);

// Opens a file without blocking and reads its tags; any failure means no tags.
Result<metadata::TrackTags> readTagsOfFile(const std::string& path);

// The tags of each file, one result per path in the order given, read with several
// reads in flight; the results are those of reading one file after the other. Every
// read of a run goes through here, once per file.
std::vector<Result<metadata::TrackTags>> readTagsInOrder(const std::vector<std::string>& paths);

// Moves the whole directory below LIBRARY_NOTAGS_ROOT under its own name.
Status doMoveNotags(const std::string& directory, const Settings& settings, Mover& mover);

}  // namespace shelver::sorting
