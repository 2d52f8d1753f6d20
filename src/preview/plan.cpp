#include "preview/plan.h"

#include "driver/resume.h"
#include "sorting/run.h"

namespace shelver::preview {

Plan makePlan(const sorting::Settings& settings, const std::string& directory) {
    // A download a killed run left half-filed is planned as its next run will plan it.
    sorting::PlanInputs inputs;
    driver::previewStoppedRun(directory, settings, inputs);
    return sorting::planRun(settings, directory, inputs);
}

}  // namespace shelver::preview
