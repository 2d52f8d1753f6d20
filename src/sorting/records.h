// The two records that the path and file templates are filled from.
#pragma once

#include <memory>

#include "metadata/track_tags.h"
#include "templates/value.h"

namespace shelver::sorting {

// Album, AlbumArtist, Genre (cleaned) and Year.
templates::RecordPtr makeLibTemplatePath(const metadata::TrackTags& tags);

// Title, Album, Artist, AlbumArtist, Composer, Genre (cleaned), Year, Track,
// TrackCount, Disc and DiscCount.
templates::RecordPtr makeLibTemplateFile(const metadata::TrackTags& tags);
// The same record, to be changed in place by refillLibTemplateFile.
std::shared_ptr<templates::Record> libTemplateFileRecord(const metadata::TrackTags& tags);
// `record`, made by libTemplateFileRecord from `before`, made what it is for `tags`: only
// the values whose tags differ are cleaned again (the files of an album share most).
void refillLibTemplateFile(templates::Record& record, const metadata::TrackTags& before,
                           const metadata::TrackTags& tags);

}  // namespace shelver::sorting
