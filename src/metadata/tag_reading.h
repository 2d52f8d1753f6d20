// Tag format recognition: picks one reader by the file's first bytes.
#pragma once

#include "base/error.h"
#include "metadata/stream.h"
#include "metadata/track_tags.h"

namespace shelver::metadata {

// The stream is positioned at the file's first byte. A failure means "tags not
// readable"; its message is a reason for diagnosis only.
Result<TrackTags> readTrackTags(ByteStream& stream);

// Which reader readTrackTags hands a file to, from its first 11 bytes.
enum class TagFormat { kFlac, kOgg, kMp4, kId3v2, kDsf, kId3v1 };
TagFormat recognizeFormat(std::span<const std::byte, 11> head);

}  // namespace shelver::metadata
