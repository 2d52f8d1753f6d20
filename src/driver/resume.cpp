#include "driver/resume.h"

#include <algorithm>
#include <unordered_set>

#include "base/log.h"
#include "base/path.h"
#include "base/sys.h"
#include "base/termination.h"
#include "driver/plan_file.h"
#include "placement/clean.h"
#include "sorting/roots.h"

namespace shelver::driver {

namespace {

// The first place a plan files into that does not lie below the library (a move's may lie
// where second copies go too), or none: the plan of a run under another LIBRARY_ROOT, or one
// whose album a link now leads out of the library, is no plan of this run's.
std::optional<std::string> outsideTheLibrary(const FoundPlan& found,
                                             const sorting::Settings& settings) {
    const PlanText& text = *found.text;
    const auto below = [&](const std::string& path) {
        return sorting::liesBelowRoot(path, settings.libraryRoot);
    };
    if (!below(text.albumPath)) return text.albumPath;
    if (!below(text.albumDirectory)) return text.albumDirectory;
    for (const auto& [folder, albumPath] : text.folders) {
        if (!below(albumPath)) return albumPath;
    }
    // The moves are only swept for temporaries, directory by directory (a file may lie in a
    // root itself): each looked at once.
    const auto holds = [](const std::string& root, const std::string& directory) {
        return cleanLexically(placement::cleanPath(directory)) ==
                   cleanLexically(placement::cleanPath(root)) ||
               sorting::liesBelowRoot(directory, root);
    };
    std::unordered_set<std::string_view> seen;
    std::optional<std::string> outside;
    forEachPlannedMove(found, [&](std::string_view, std::string_view to) {
        const std::string_view directory = directoryPart(to);
        if (!seen.insert(directory).second) return true;
        const std::string path(directory);
        if (holds(settings.libraryRoot, path) ||
            (settings.duplicatesRoot && holds(*settings.duplicatesRoot, path))) {
            return true;
        }
        outside = std::string(to);
        return false;
    });
    return outside;
}

std::string outsideWarning(const std::string& download, const std::string& place,
                           const sorting::Settings& settings) {
    return pathJoin({download, kPlanFileName}) + ": not a plan of this library (" + place +
           " lies outside LIBRARY_ROOT " + settings.libraryRoot + "), left as it is";
}

}  // namespace

StoppedRun takeUpStoppedRun(const std::string& download, const sorting::Settings& settings,
                            sorting::PlanInputs& inputs) {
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
    // Before its directories are swept: nothing outside the library is looked into.
    if (const auto outside = outsideTheLibrary(*found, settings)) {
        logLine("WARNING: " + outsideWarning(download, *outside, settings));
        stopped.nameTaken = true;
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

void previewStoppedRun(const std::string& download, const sorting::Settings& settings,
                       sorting::PlanInputs& inputs) {
    const std::optional<FoundPlan> found = findPlanFile(download);
    if (!found) return;
    if (!found->own) {
        if (found->warning) logLine("WARNING: " + *found->warning);
        return;
    }
    if (found->text) {
        if (const auto outside = outsideTheLibrary(*found, settings)) {
            logLine("WARNING: " + outsideWarning(download, *outside, settings));
            return;
        }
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
