// Constant ID3 lists: the known frame identifiers per version and the genre names.
#pragma once

#include <cstdint>
#include <string_view>

namespace shelver::metadata {

// Whether the version's frame list (2, 3 or 4) declares this identifier. Only
// the end-of-frames rule asks: a frame running past the tag's end with an
// unknown identifier marks the end of the frames.
bool isKnownFrame(int majorVersion, std::string_view id);

// The genre list with the Winamp extensions, 0 to 191; empty beyond.
inline constexpr int kGenreCount = 192;
std::string_view genreName(int64_t number);

// The list behind the ID3v1 genre byte, 0 to 125; empty beyond.
inline constexpr int kId3v1GenreCount = 126;
std::string_view id3v1GenreName(int64_t number);

}  // namespace shelver::metadata
