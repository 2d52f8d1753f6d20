#include "sorting/passes.h"

namespace shelver::sorting {

// Placeholder until naming lands.
Status doMoveTags(const std::string&, const metadata::TrackTags&) {
    return fail("tagged sorting not available yet");
}

}  // namespace shelver::sorting
