// The two records that templates are filled from, as the run builds them.
#pragma once

#include "metadata/track_tags.h"
#include "sorting/records.h"
#include "templates/value.h"

namespace shelver::templates::testing {

using FileTags = metadata::TrackTags;

inline Value pathRecord(const FileTags& t) {
    return sorting::makeLibTemplatePath(t);
}

inline Value fileRecord(const FileTags& t) {
    return sorting::makeLibTemplateFile(t);
}

// Disc 1 of 2, track 5 of 12, no composer.
inline FileTags sampleTags() {
    return FileTags{"Intro", "B", "Art", "A", "", "Rock", 1999, 5, 12, 1, 2};
}

}  // namespace shelver::templates::testing
