#include "driver/resume.h"

#include <algorithm>

#include "base/log.h"
#include "base/path.h"
#include "base/sys.h"
#include "driver/plan_file.h"

namespace shelver::driver {

StoppedRun takeUpStoppedRun(const std::string& download, sorting::PlanInputs& inputs) {
    StoppedRun stopped;
    const std::optional<FoundPlan> found = findPlanFile(download);
    if (!found) return stopped;
    if (found->warning) logLine("WARNING: " + *found->warning);
    if (!found->own) {
        stopped.nameTaken = true;
        return stopped;
    }
    if (!found->text) {
        // Ours, but from no run this version can finish: as if there were none.
        if (auto removed = sorting::removeOwnFile(download, *found->own); !removed) {
            logLine("WARNING: " + removed.error().message);
            stopped.nameTaken = true;
        }
        return stopped;
    }
    sweepPlannedDirectories(download, *found->text);
    inputs.resumed = sorting::ResumedAlbum{found->text->albumPath, found->text->albumDirectory};
    inputs.ownFile = found->own;
    stopped.found = true;
    logProgress("found the plan of a run of this download that was stopped, finishing it");
    return stopped;
}

void previewStoppedRun(const std::string& download, sorting::PlanInputs& inputs) {
    const std::optional<FoundPlan> found = findPlanFile(download);
    if (!found) return;
    if (found->warning) logLine("WARNING: " + *found->warning);
    if (!found->own || !found->text) return;
    inputs.resumed = sorting::ResumedAlbum{found->text->albumPath, found->text->albumDirectory};
    inputs.ownFile = found->own;
}

void keepRunPlan(sorting::RunPlan& plan, const StoppedRun& stopped) {
    // A hand-off or a join is one move of the whole download, and needs no plan.
    const bool byAlbum = !plan.error && plan.albumPath && *plan.albumPath && plan.albumDirectory &&
                         plan.fate != sorting::DirectoryFate::kJoined;
    if (!byAlbum || stopped.nameTaken) return;
    const PlanText text = planTextOf(plan, currentDirectory().value_or(""));
    auto kept = keepPlanFile(plan.download, text, plan.ownFile);
    if (!kept) {
        logLine("WARNING: the run's plan is not kept for a run after a crash: " +
                kept.error().message);
        return;
    }
    plan.ownFile = std::move(kept).value();
}

void dropRunPlan(const sorting::RunPlan& plan, sorting::RunReport& report) {
    if (!plan.ownFile) return;
    if (auto removed = sorting::removeOwnFile(plan.download, *plan.ownFile); !removed) {
        logLine("WARNING: " + removed.error().message);
    }
    std::erase(report.left, plan.ownFile->name);
}

}  // namespace shelver::driver
