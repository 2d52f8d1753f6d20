// The tags of single files as the run reads them, and which reader read them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "metadata/tag_reading.h"
#include "metadata/track_tags.h"
#include "preview/json_writer.h"

namespace shelver::preview {

struct FileTags {
    std::string path;
    std::optional<metadata::TagFormat> reader;  // none when fewer than 11 bytes could be read
    Result<metadata::TrackTags> tags;
};

FileTags readFileTags(const std::string& path);

// The eleven values as one JSON object, in their declared order.
void writeTrackTags(JsonWriter& json, const metadata::TrackTags& tags);

std::string tagsText(const std::vector<FileTags>& files);
std::string tagsJson(const std::vector<FileTags>& files);

}  // namespace shelver::preview
