#include "sorting/run.h"

#include "base/log.h"
#include "placement/clean.h"
#include "sorting/album_scan.h"
#include "sorting/naming.h"
#include "sorting/passes.h"
#include "sorting/settings.h"

namespace shelver::sorting {

namespace {

void recordScanStep(const ScanStep& step, void* context) {
    static_cast<RunTrace*>(context)->files.push_back({step.path, step.tags, step.qualifies});
}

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

Status runSteps(const std::string& directory, Mover& mover, RunTrace* trace, RunReport* report) {
    TRY(testEnv());
    const auto entries = TRY(mover.list(directory));
    if (entries.empty()) return fail("no files found");
    if (trace != nullptr) trace->scanned = true;
    const auto albumTags =
        trace != nullptr ? getTagsInDir(directory, recordScanStep, trace) : getTagsInDir(directory);
    if (albumTags) {
        logProgress("found tags, moving based on tags");
        if (report != nullptr) {
            if (auto album = albumDirectoryOf(*albumTags)) report->albumDirectory = *album;
        }
        TRY(doMoveTags(directory, *albumTags, mover));
        if (report != nullptr) report->outcome = RunOutcome::kFiled;
        return {};
    }
    logProgress("no tags found, moving to notags folder");
    TRY(doMoveNotags(directory, mover));
    if (report != nullptr) report->outcome = RunOutcome::kHandedOff;
    return {};
}

}  // namespace

Status mainPath(const std::string& directory, Mover& mover, RunTrace* trace, RunReport* report) {
    if (report == nullptr) return runSteps(directory, mover, trace, nullptr);
    ReportingMover reporting(mover, *report);
    report->outcome = RunOutcome::kFailed;
    return runSteps(directory, reporting, trace, report);
}

}  // namespace shelver::sorting
