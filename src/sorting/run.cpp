#include "sorting/run.h"

#include "base/log.h"
#include "sorting/album_scan.h"
#include "sorting/passes.h"
#include "sorting/settings.h"

namespace shelver::sorting {

namespace {

void recordScanStep(const ScanStep& step, void* context) {
    static_cast<RunTrace*>(context)->files.push_back({step.path, step.tags, step.qualifies});
}

}  // namespace

Status mainPath(const std::string& directory, Mover& mover, RunTrace* trace) {
    TRY(testEnv());
    const auto entries = TRY(mover.list(directory));
    if (entries.empty()) return fail("no files found");
    if (trace != nullptr) trace->scanned = true;
    const auto albumTags =
        trace != nullptr ? getTagsInDir(directory, recordScanStep, trace) : getTagsInDir(directory);
    if (albumTags) {
        logProgress("found tags, moving based on tags");
        return doMoveTags(directory, *albumTags, mover);
    }
    logProgress("no tags found, moving to notags folder");
    return doMoveNotags(directory, mover);
}

}  // namespace shelver::sorting
