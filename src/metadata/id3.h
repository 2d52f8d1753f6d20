// ID3v1, ID3v2.2/2.3/2.4 and DSF tag readers.
#pragma once

#include <string_view>

#include "base/error.h"
#include "metadata/stream.h"
#include "metadata/track_tags.h"

namespace shelver::metadata {

// The failure of tagsFromId3v1 when the file holds no ID3v1 tag (kind kAbsent).
inline constexpr std::string_view kNoId3v1Tag = "no ID3v1 tag";

Result<TrackTags> tagsFromId3v1(ByteStream& stream);
Result<TrackTags> tagsFromId3v2(ByteStream& stream);
Result<TrackTags> tagsFromDsf(ByteStream& stream);

}  // namespace shelver::metadata
