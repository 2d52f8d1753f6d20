// The plan a run keeps in the download directory while it moves, and what a later run of that
// download makes of one that a killed run left: where it was filing the album, and where it
// may have left temporaries.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "sorting/own_file.h"
#include "sorting/run_plan.h"

namespace shelver::driver {

// Hidden, so the passes never move it; not a temporary's name, so no sweep removes it.
inline constexpr std::string_view kPlanFileName = ".tune-shelver-plan";
// Far beyond the plan of tens of thousands of files; a larger one is neither written nor read.
inline constexpr size_t kPlanFileLimit = 64u << 20;

// What the file holds: the album the run files into, and its planned moves.
struct PlanText {
    std::string albumPath;       // RunPlan::albumPath, absolute
    std::string albumDirectory;  // RunPlan::albumDirectory, absolute
    // From below the download directory (so any spelling of the download finds it), to absolute.
    std::vector<std::pair<std::string, std::string>> moves;
    // Each subfolder that held audio, from below the download directory, to the absolute album
    // path its companions follow (CompanionFolder::destination).
    std::vector<std::pair<std::string, std::string>> folders = {};
};

// The file's bytes: a version line, then one line per field, each path as its length in
// decimal, ':' and its bytes (any byte, a newline too), and a closing line.
std::string encodePlan(const PlanText& text);
// Nullopt for bytes that are not a whole plan of this version or of version 1, the one before
// it, which records no folders and reads as a plan without any.
std::optional<PlanText> decodePlan(std::string_view bytes);

// The text of a run's plan that files by album, paths made absolute against `workingDirectory`.
PlanText planTextOf(const sorting::RunPlan& plan, std::string_view workingDirectory);
// encodePlan(planTextOf(plan, workingDirectory)), made from the plan itself: at 100,000
// moves the paths of a PlanText beside the bytes took some 20 MiB more.
std::string encodeRunPlan(const sorting::RunPlan& plan, std::string_view workingDirectory);

// A plan file found in a download before its run.
struct FoundPlan {
    // The file, when it is one this user wrote: a regular file of the running user's with one
    // link, looked at without following a link (others may write the downloads folder).
    std::optional<sorting::OwnFile> own;
    // Its content, when `own` and it reads as a plan, but its moves: those stay in `bytes`.
    std::optional<PlanText> text;
    std::string bytes;                   // the file's bytes, when `text` is there
    std::optional<std::string> warning;  // what to tell about a file that is not trusted or read
};
// Nullopt when the download holds no plan file.
std::optional<FoundPlan> findPlanFile(const std::string& download);

// Calls `visit(from, to)` for each move of a found plan that reads as one, in order, until it
// returns false; the views last as long as `found`.
void forEachPlannedMove(const FoundPlan& found,
                        const std::function<bool(std::string_view, std::string_view)>& visit);

// Removes the temporaries killed runs left in every directory a found plan names: the download
// itself, each moved directory in it, each destination's directory and the album's.
void sweepPlannedDirectories(const std::string& download, const FoundPlan& found);

// Writes `text` as the download's plan file, synced, and the directory synced: created
// exclusively under its name, without following a link, or where `replacing` (a stopped run's
// plan) is given, as a temporary renamed over that file. Fails for a plan past kPlanFileLimit,
// and leaves no file of its own then.
Result<sorting::OwnFile> keepPlanFile(const std::string& download, const PlanText& text,
                                      const std::optional<sorting::OwnFile>& replacing);
// The same for a run's plan, the bytes of encodeRunPlan written out in pieces as they are
// made, never held whole.
Result<sorting::OwnFile> keepRunPlanFile(const std::string& download, const sorting::RunPlan& plan,
                                         std::string_view workingDirectory,
                                         const std::optional<sorting::OwnFile>& replacing);

}  // namespace shelver::driver
