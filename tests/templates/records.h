// The two records that templates are filled from, built as plain values for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "templates/value.h"

namespace shelver::templates::testing {

struct FileTags {
    std::string title, album, artist, albumArtist, composer, genre;
    int64_t year = 0, track = 0, trackCount = 0, disc = 0, discCount = 0;
};

inline Value pathRecord(const FileTags& t) {
    auto r = std::make_shared<Record>();
    r->typeName = "LibTemplatePath";
    r->fields = {
        {"Album", t.album}, {"AlbumArtist", t.albumArtist}, {"Genre", t.genre}, {"Year", t.year}};
    return RecordPtr(std::move(r));
}

inline Value fileRecord(const FileTags& t) {
    auto r = std::make_shared<Record>();
    r->typeName = "LibTemplateFile";
    r->fields = {{"Title", t.title},
                 {"Album", t.album},
                 {"Artist", t.artist},
                 {"AlbumArtist", t.albumArtist},
                 {"Composer", t.composer},
                 {"Genre", t.genre},
                 {"Year", t.year},
                 {"Track", t.track},
                 {"TrackCount", t.trackCount},
                 {"Disc", t.disc},
                 {"DiscCount", t.discCount}};
    return RecordPtr(std::move(r));
}

// Disc 1 of 2, track 5 of 12, no composer.
inline FileTags sampleTags() {
    return FileTags{"Intro", "B", "Art", "A", "", "Rock", 1999, 5, 12, 1, 2};
}

}  // namespace shelver::templates::testing
