// The TrackTags values that a Vorbis comment map gives, with the year rule for dates.
#pragma once

#include <cstdint>
#include <string_view>

#include "metadata/track_tags.h"

namespace shelver::metadata {

class CommentMap;

// Whether a lower-cased key is one of those the values are taken from.
bool isValueKey(std::string_view key);

TrackTags tagsFromComments(const CommentMap& comments);

// The year of a date written YYYY, YYYY-MM (month 01 to 12) or YYYY-MM-DD (a day that
// exists in that month, leap years counted); 0 for any other text.
int64_t yearOfDate(std::string_view date);

}  // namespace shelver::metadata
