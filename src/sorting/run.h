// Processing one download directory: settings check, listing, scan, then sort or hand off.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "metadata/track_tags.h"
#include "sorting/mover.h"

namespace shelver::sorting {

// One file the album tag scan read, and what it made of it.
struct ScannedFile {
    std::string path;
    Result<metadata::TrackTags> tags;  // the reader's outcome
    bool qualifies;
};

// What the run found before it moved anything, for a caller that reports it.
struct RunTrace {
    bool scanned = false;  // the settings check and the listing passed, the scan ran
    std::vector<ScannedFile> files;
};

// The settings check, the listing ("no files found" when empty), the album tag scan,
// its progress line, then the tagged passes or the untagged hand-off, all through
// `mover`. `trace`, when given, is filled as the run goes.
Status mainPath(const std::string& directory, Mover& mover, RunTrace* trace = nullptr);

}  // namespace shelver::sorting
