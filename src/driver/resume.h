// A download a killed run left half-filed, finished by the next run: the plan each run keeps
// in the download while it moves, taken up again by a later run of that download.
#pragma once

#include <string>

#include "sorting/run.h"
#include "sorting/settings.h"

namespace shelver::driver {

struct StoppedRun {
    bool found = false;      // a plan of this user's was found and is taken up
    bool nameTaken = false;  // the plan file's name is held by a file that is not one
};

// Before planning: a plan a killed run left in `download` gives the album and the own file
// to `inputs`, and the temporaries that run may have left in the directories it names are
// swept. A plan file that is not trusted is told in a WARNING line and left, and so is one
// that files anywhere but below LIBRARY_ROOT (its moves: or LIBRARY_DUPLICATES_ROOT), by
// sorting::liesBelowRoot; one of this user's that does not read as a plan (cut short by a
// crash before any move) is removed.
StoppedRun takeUpStoppedRun(const std::string& download, const sorting::Settings& settings,
                            sorting::PlanInputs& inputs);

// The same for the preview, which changes nothing: the album and the own file of a plan it
// can read are given to `inputs`, nothing is swept or removed, and a plan it cannot trust or
// trust is told in a WARNING line as the run tells it.
void previewStoppedRun(const std::string& download, const sorting::Settings& settings,
                       sorting::PlanInputs& inputs);

// Before the first move of a run that files by album: the plan is kept in the download and
// becomes the plan's own file. A plan that cannot be kept is told in a progress line, and the
// run goes on without it.
void keepRunPlan(sorting::RunPlan& plan, const StoppedRun& stopped);

// When the run has ended, however it ended but stopped by a signal part way: the plan file
// goes. It is never told as left.
void dropRunPlan(const sorting::RunPlan& plan, sorting::RunReport& report);

}  // namespace shelver::driver
