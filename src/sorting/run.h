// One download directory's run: the plan as a value, then that plan carried out.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "placement/placer.h"
#include "sorting/own_file.h"
#include "sorting/run_plan.h"
#include "sorting/settings.h"

namespace shelver::sorting {

// What the driver decides before planning, from what the sorting layer never reads itself.
struct PlanInputs {
    // The directory of the album a download without audio belongs to (the album filed by
    // an earlier run): the download then moves whole below it, and nothing else is planned.
    std::optional<std::string> joinInto;
    // The album a run of this download chose before it was killed, from the plan it left:
    // what is left follows it, companions too where no audio is left to name it.
    std::optional<ResumedAlbum> resumed = std::nullopt;
    // That plan, the run's own file in the download (see RunPlan::ownFile).
    std::optional<OwnFile> ownFile = std::nullopt;
};

// Everything the run does before its first move, changing nothing: the refusal of a
// download that holds the library or the holding folder, the listing ("no files found"
// when empty), the album tag scan and its progress line, then every move of the tagged
// passes or the hand-off, each checked against the state the moves before it leave. The
// plan stops at the first failure it foresees.
RunPlan planRun(const Settings& settings, const std::string& download,
                const PlanInputs& inputs = {});

// The plan of a run that cannot start (its settings failed their check): `error`, and
// the download left as it is.
RunPlan unplannedRun(const std::string& download, Error error);

// The plan made real through `placer`, when it foresees no failure: its own-tags moves or
// its hand-off in order (the guarded move has the last word on what changed since), then
// passes 2 and 3 on the directory as it is now, so that an entry that arrived meanwhile
// follows the album as a companion.
RunReport carryOut(const RunPlan& plan, placement::Placer& placer);

}  // namespace shelver::sorting
