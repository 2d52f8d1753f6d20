#include "driver/resume.h"

#include <algorithm>

#include "base/log.h"
#include "base/path.h"
#include "base/sys.h"
#include "base/termination.h"
#include "driver/plan_file.h"

namespace shelver::driver {

StoppedRun takeUpStoppedRun(const std::string& download, sorting::PlanInputs& inputs) {
    StoppedRun stopped;
    const std::optional<FoundPlan> found = findPlanFile(download);
    if (!found) return stopped;
    if (!found->own) {
        if (found->warning) logLine("WARNING: " + *found->warning);
        stopped.nameTaken = true;
        return stopped;
    }
    if (!found->text) {
        // Ours, but cut short by a crash before any move, or from another version: as if there
        // were none. Nothing is amiss, so under the daemon nothing is said.
        logProgress(*found->warning + ", removed");
        if (auto removed = sorting::removeOwnFile(download, *found->own); !removed) {
            logLine("WARNING: " + removed.error().message);
            stopped.nameTaken = true;
        }
        return stopped;
    }
    sweepPlannedDirectories(download, *found);
    inputs.resumed = sorting::ResumedAlbum{found->text->albumPath, found->text->albumDirectory,
                                           found->text->folders};
    inputs.ownFile = found->own;
    stopped.found = true;
    logProgress("found the plan of a run of this download that was stopped, finishing it");
    return stopped;
}

void previewStoppedRun(const std::string& download, sorting::PlanInputs& inputs) {
    const std::optional<FoundPlan> found = findPlanFile(download);
    if (!found) return;
    if (!found->own) {
        if (found->warning) logLine("WARNING: " + *found->warning);
        return;
    }
    // The run removes one it cannot read before it plans.
    inputs.ownFile = found->own;
    if (!found->text) return;
    inputs.resumed = sorting::ResumedAlbum{found->text->albumPath, found->text->albumDirectory,
                                           found->text->folders};
}

void keepRunPlan(sorting::RunPlan& plan, const StoppedRun& stopped) {
    // A hand-off or a join is one move of the whole download, and needs no plan.
    const bool byAlbum = !plan.error && plan.albumPath && *plan.albumPath && plan.albumDirectory &&
                         plan.fate != sorting::DirectoryFate::kJoined;
    if (!byAlbum || stopped.nameTaken) return;
    auto kept = keepRunPlanFile(plan.download, plan, currentDirectory().value_or(""), plan.ownFile);
    if (!kept) {
        // The run goes on as it would without: only a crash on its way would miss the plan.
        logProgress("the plan is not kept in the download: " + kept.error().message);
        return;
    }
    plan.ownFile = std::move(kept).value();
}

void dropRunPlan(const sorting::RunPlan& plan, sorting::RunReport& report) {
    if (!plan.ownFile) return;
    std::erase(report.left, plan.ownFile->name);
    // A run stopped by a signal part way leaves the download half-filed, as a killed one does,
    // and its next run finishes it the same way.
    if (pendingStopSignal() != 0 && report.outcome == sorting::RunOutcome::kFailed) return;
    if (auto removed = sorting::removeOwnFile(plan.download, *plan.ownFile); !removed) {
        logLine("WARNING: " + removed.error().message);
    }
}

}  // namespace shelver::driver
