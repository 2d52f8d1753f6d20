#include "preview/plan.h"

#include "sorting/run.h"

namespace shelver::preview {

Plan makePlan(const sorting::Settings& settings, const std::string& directory) {
    return sorting::planRun(settings, directory);
}

}  // namespace shelver::preview
