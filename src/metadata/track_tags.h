// TrackTags: the values read from one audio file by which it is filed.
#pragma once

#include <cstdint>
#include <string>

namespace shelver::metadata {

struct TrackTags {
    std::string Title;
    std::string Album;
    std::string Artist;
    std::string AlbumArtist;
    std::string Composer;
    std::string Genre;
    int64_t Year = 0;
    int64_t Track = 0;
    int64_t TrackCount = 0;
    int64_t Disc = 0;
    int64_t DiscCount = 0;

    bool operator==(const TrackTags&) const = default;
};

}  // namespace shelver::metadata
