#include "sorting/run.h"

#include "base/log.h"
#include "base/path.h"
#include "placement/clean.h"
#include "sorting/album_scan.h"
#include "sorting/naming.h"
#include "sorting/passes.h"
#include "sorting/roots.h"
#include "sorting/settings.h"

namespace shelver::sorting {

namespace {

// Passes every call on, and notes each move that was carried out.
class ReportingMover final : public Mover {
  public:
    ReportingMover(Mover& inner, RunReport& report) : inner_(inner), report_(report) {}
    Result<std::vector<DirEntry>> list(const std::string& directory) override {
        return inner_.list(directory);
    }
    Status move(const std::string& from, const std::string& to, MoveReason reason) override {
        TRY(inner_.move(from, to, reason));
        report_.moves.push_back({from, placement::cleanPath(to), reason});
        return {};
    }
    Status moveChecked(const std::string& from, const std::string& to, MoveReason reason) override {
        TRY(inner_.moveChecked(from, to, reason));
        report_.moves.push_back({from, to, reason});
        return {};
    }
    Status removeDirectory(const std::string& directory) override {
        return inner_.removeDirectory(directory);
    }
    void pause() override { inner_.pause(); }

  private:
    Mover& inner_;
    RunReport& report_;
};

// What the plan found, for carrying it out.
struct Scan {
    std::optional<metadata::TrackTags> albumTags;  // of the first file with complete album tags
};

// Tags are read this many files at a time, so that a large download never holds
// the tags of all its files at once; each batch starts its own readers.
constexpr size_t kTagBatch = 1024;

// The album tag scan and the plan of the first pass in one walk over the listing:
// each file's tags are read once, for both. Naming a file needs no album tags, but
// whether the pass happens at all does: its first failure counts only once some
// file has named the album.
Status scanAndPlanOwnTags(const std::string& directory, Naming& naming, PlanMover& planner,
                          RunTrace* trace, Scan& scan) {
    std::optional<Error> ownTagsFailure;
    const std::vector<DirEntry>& entries = planner.seeded();
    std::vector<std::string> paths;
    for (size_t next = 0; next < entries.size();) {
        paths.clear();
        for (; next < entries.size() && paths.size() < kTagBatch; ++next) {
            if (!entries[next].isDirectory)
                paths.push_back(pathJoin({directory, entries[next].name}));
        }
        std::vector<Result<metadata::TrackTags>> tags = readTagsInOrder(paths);
        for (size_t i = 0; i < paths.size(); ++i) {
            const std::string& path = paths[i];
            const bool qualifies = tags[i] && checkTags(*tags[i]);
            if (trace != nullptr) {
                // The scan's own report stops at the file that names the album.
                if (!scan.albumTags) trace->files.push_back({path, tags[i], qualifies});
                if (!tags[i]) trace->unreadable.emplace(path, tags[i].error().message);
            }
            if (qualifies && !scan.albumTags) scan.albumTags = *tags[i];
            const bool hidden = ownName(path).starts_with('.');
            if (!tags[i] || hidden || ownTagsFailure) continue;  // companions, or never moved
            if (auto moved = doMoveTagged(path, *tags[i], naming, planner); !moved) {
                ownTagsFailure = std::move(moved).error();
            }
        }
    }
    if (scan.albumTags && ownTagsFailure) return std::unexpected(std::move(*ownTagsFailure));
    return {};
}

Status planSteps(const Settings& settings, const std::string& directory, Naming& naming,
                 PlanMover& planner, RunTrace* trace, Scan& scan) {
    TRY(refuseRootsAsDownload(directory, settings));
    auto entries = TRY(listDirectory(directory));
    if (entries.empty()) return fail("no files found");
    planner.seed(directory, std::move(entries));
    if (trace != nullptr) trace->scanned = true;
    const Status ownTags = scanAndPlanOwnTags(directory, naming, planner, trace, scan);
    if (scan.albumTags) {
        logProgress("found tags, moving based on tags");
        TRY(ownTags);
        TRY(moveCompanions(directory, *scan.albumTags, naming, planner));
        return removeIfEmptied(directory, planner);
    }
    // A download without album tags moves whole: none of the files moves on its own.
    planner.clear();
    logProgress("no tags found, moving to notags folder");
    return doMoveNotags(directory, settings, planner);
}

// The planned moves made for real, in order; the second and third passes look at
// the directory as it is then.
Status carryOut(const std::string& directory, const Scan& scan, const PlanMover& planner,
                Naming& naming, Mover& mover) {
    for (const PlannedMove& m : planner.moves()) {
        if (m.reason == MoveReason::kCompanion) break;
        TRY(mover.moveChecked(m.from, m.to, m.reason));
    }
    if (!scan.albumTags) return {};
    TRY(moveCompanions(directory, *scan.albumTags, naming, mover));
    return removeIfEmptied(directory, mover);
}

}  // namespace

Status planRun(const Settings& settings, const std::string& directory, PlanMover& planner,
               RunTrace* trace) {
    Naming naming(settings);
    Scan scan;
    return planSteps(settings, directory, naming, planner, trace, scan);
}

Status mainPath(const Settings& settings, const std::string& directory, Mover& mover,
                RunTrace* trace, RunReport* report) {
    if (report != nullptr) report->outcome = RunOutcome::kFailed;
    Naming naming(settings);
    Scan scan;
    PlanMover planner;
    const Status planned = planSteps(settings, directory, naming, planner, trace, scan);
    if (report != nullptr && scan.albumTags) {
        if (auto album = naming.albumDirectory(*scan.albumTags)) {
            report->albumDirectory = *album;
        }
    }
    // A failure the plan foresees ends the run before its first move.
    TRY(planned);
    if (report == nullptr) return carryOut(directory, scan, planner, naming, mover);
    ReportingMover reporting(mover, *report);
    TRY(carryOut(directory, scan, planner, naming, reporting));
    report->outcome = scan.albumTags ? RunOutcome::kFiled : RunOutcome::kHandedOff;
    return {};
}

}  // namespace shelver::sorting
