// Processing one download directory: settings check, listing, scan, then sort or hand off.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "metadata/track_tags.h"
#include "sorting/mover.h"
#include "sorting/plan_mover.h"
#include "sorting/settings.h"

namespace shelver::sorting {

// One file the album tag scan read, and what it made of it.
struct ScannedFile {
    std::string path;
    Result<metadata::TrackTags> tags;  // the reader's outcome
    bool qualifies;
};

// What the run found before it moved anything, for a caller that reports it.
struct RunTrace {
    bool scanned = false;            // the settings check and the listing passed, the scan ran
    std::vector<ScannedFile> files;  // in name order, up to the one that names the album
    // Why each file whose tags could not be read has none, by path.
    std::map<std::string, std::string> unreadable;
};

// What a run did, for its record: filled as the run goes, whatever its outcome.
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

// Everything the run does before its first move, with `planner` in place of the
// moves: the settings check, the refusal of a download that holds the library or
// the holding folder, the listing ("no files found" when empty), the album tag
// scan and its progress line, then every move of the tagged passes or the
// hand-off. Returns the first failure the plan foresees. `trace`, when given, is
// filled as it goes.
Status planRun(const std::string& directory, PlanMover& planner, RunTrace* trace = nullptr);

// The same with the settings the caller has read (readSettings).
Status planRun(const Settings& settings, const std::string& directory, PlanMover& planner,
               RunTrace* trace = nullptr);

// The run with the settings the driver read once (they passed the check): the plan,
// then, when the plan foresees no failure, its moves carried out through `mover` (the
// guarded move has the last word on what changed since). The second pass lists the
// directory again, so an entry that arrived meanwhile follows the album as a
// companion. `trace` and `report`, when given, are filled as the run goes.
Status mainPath(const Settings& settings, const std::string& directory, Mover& mover,
                RunTrace* trace = nullptr, RunReport* report = nullptr);

}  // namespace shelver::sorting
