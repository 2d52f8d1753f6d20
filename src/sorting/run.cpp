#include "sorting/run.h"

#include "base/log.h"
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
    std::vector<ListedFile> files;
    std::optional<size_t> albumFrom;  // the file whose tags name the album
};

Status planSteps(const Settings& settings, const std::string& directory, Naming& naming,
                 PlanMover& planner, RunTrace* trace, Scan& scan) {
    TRY(refuseRootsAsDownload(directory, settings));
    const auto entries = TRY(listDirectory(directory));
    if (entries.empty()) return fail("no files found");
    planner.seed(directory, entries);
    if (trace != nullptr) trace->scanned = true;
    scan.files = readFilesOf(directory, entries);
    scan.albumFrom = findAlbumTags(scan.files);
    if (trace != nullptr) {
        // The scan stops at the file that names the album.
        const size_t read = scan.albumFrom ? *scan.albumFrom + 1 : scan.files.size();
        for (size_t i = 0; i < read; ++i) {
            const ListedFile& file = scan.files[i];
            trace->files.push_back({file.path, file.tags, i == scan.albumFrom});
        }
        for (const ListedFile& file : scan.files) {
            if (!file.tags) trace->unreadable.emplace(file.path, file.tags.error().message);
        }
    }
    if (scan.albumFrom) {
        logProgress("found tags, moving based on tags");
        return doMoveTags(directory, scan.files, *scan.files[*scan.albumFrom].tags, naming,
                          planner);
    }
    logProgress("no tags found, moving to notags folder");
    return doMoveNotags(directory, settings, planner);
}

// The planned moves made for real, in order; the second and third passes look at
// the directory as it is then.
Status carryOut(const std::string& directory, const Scan& scan, const PlanMover& planner,
                Naming& naming, Mover& mover) {
    const auto& moves = planner.moves();
    if (!scan.albumFrom) {
        for (const PlannedMove& m : moves) TRY(mover.move(m.from, m.requested, m.reason));
        return {};
    }
    for (const PlannedMove& m : moves) {
        if (m.reason != MoveReason::kOwnTags) break;
        TRY(mover.move(m.from, m.requested, m.reason));
    }
    TRY(moveCompanions(directory, *scan.files[*scan.albumFrom].tags, naming, mover));
    return removeIfEmptied(directory, mover);
}

}  // namespace

Status planRun(const std::string& directory, PlanMover& planner, RunTrace* trace) {
    const Settings settings = TRY(readSettings());
    Naming naming(settings);
    Scan scan;
    return planSteps(settings, directory, naming, planner, trace, scan);
}

Status mainPath(const std::string& directory, Mover& mover, RunTrace* trace, RunReport* report) {
    if (report != nullptr) report->outcome = RunOutcome::kFailed;
    const Settings settings = TRY(readSettings());
    Naming naming(settings);
    Scan scan;
    PlanMover planner;
    const Status planned = planSteps(settings, directory, naming, planner, trace, scan);
    if (report != nullptr && scan.albumFrom) {
        if (auto album = naming.albumDirectory(*scan.files[*scan.albumFrom].tags)) {
            report->albumDirectory = *album;
        }
    }
    // A failure the plan foresees ends the run before its first move.
    TRY(planned);
    if (report == nullptr) return carryOut(directory, scan, planner, naming, mover);
    ReportingMover reporting(mover, *report);
    TRY(carryOut(directory, scan, planner, naming, reporting));
    report->outcome = scan.albumFrom ? RunOutcome::kFiled : RunOutcome::kHandedOff;
    return {};
}

}  // namespace shelver::sorting
