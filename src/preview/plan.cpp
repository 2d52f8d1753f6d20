#include "preview/plan.h"

#include "sorting/run.h"
#include "sorting/settings.h"

namespace shelver::preview {

Plan makePlan(const std::string& directory) {
    auto settings = sorting::readSettings();
    if (!settings) return sorting::unplannedRun(directory, std::move(settings).error());
    return sorting::planRun(*settings, directory);
}

}  // namespace shelver::preview
