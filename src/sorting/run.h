// Processing one download directory: settings check, listing, scan, then sort or hand off.
#pragma once

#include <optional>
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

// What a run did, for its record: filled as the run goes, whatever its outcome.
enum class RunOutcome { kFiled, kHandedOff, kFailed };
struct CarriedMove {
    std::string from;  // as the pass gave it
    std::string to;    // cleaned, where the entry now lies
    MoveReason reason;
};
struct RunReport {
    RunOutcome outcome = RunOutcome::kFailed;
    std::vector<CarriedMove> moves;  // every move carried out, in order
    // The album's directory (LIBRARY_ROOT and the path template's result, cleaned),
    // once a tagged run has named it.
    std::optional<std::string> albumDirectory;
};

// The settings check, the listing ("no files found" when empty), the album tag scan,
// its progress line, then the tagged passes or the untagged hand-off, all through
// `mover`. `trace` and `report`, when given, are filled as the run goes.
Status mainPath(const std::string& directory, Mover& mover, RunTrace* trace = nullptr,
                RunReport* report = nullptr);

}  // namespace shelver::sorting
