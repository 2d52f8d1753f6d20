/*
 * Turns a track's tags into lists of named fields for the templates, cleaning the text tags and
 * passing the year, track and disc values through as they are. A file record is built once and can
 * then be refilled in place for the next track. The refill finds fields by position alone, so both
 * functions depend on one field order.
 */
#include "sorting/records.h"

#include <memory>

#include "placement/clean.h"

namespace shelver::sorting {

using placement::cleanTemplateVariable;
using templates::Field;
using templates::Record;

templates::RecordPtr makeLibTemplatePath(const metadata::TrackTags& tags) {
    auto record = std::make_shared<Record>();
    record->typeName = "LibTemplatePath";
    // Cleaned in this order: album, album artist, genre.
    record->fields = {
        Field{"Album", cleanTemplateVariable(tags.Album)},
        Field{"AlbumArtist", cleanTemplateVariable(tags.AlbumArtist)},
        Field{"Genre", cleanTemplateVariable(tags.Genre)},
        Field{"Year", tags.Year},
    };
    return record;
}

templates::RecordPtr makeLibTemplateFile(const metadata::TrackTags& tags) {
    return libTemplateFileRecord(tags);
}

std::shared_ptr<templates::Record> libTemplateFileRecord(const metadata::TrackTags& tags) {
    auto record = std::make_shared<Record>();
    record->typeName = "LibTemplateFile";
    // The positions here, Title at 0 to DiscCount at 10, are the indexes refillLibTemplateFile
    // writes to; a field added or moved here must be renumbered there.
    record->fields = {
        Field{"Title", cleanTemplateVariable(tags.Title)},
        Field{"Album", cleanTemplateVariable(tags.Album)},
        Field{"Artist", cleanTemplateVariable(tags.Artist)},
        Field{"AlbumArtist", cleanTemplateVariable(tags.AlbumArtist)},
        Field{"Composer", cleanTemplateVariable(tags.Composer)},
        Field{"Genre", cleanTemplateVariable(tags.Genre)},
        Field{"Year", tags.Year},
        Field{"Track", tags.Track},
        Field{"TrackCount", tags.TrackCount},
        Field{"Disc", tags.Disc},
        Field{"DiscCount", tags.DiscCount},
    };
    return record;
}

void refillLibTemplateFile(templates::Record& record, const metadata::TrackTags& before,
                           const metadata::TrackTags& tags) {
    // Compares the raw tags, not the cleaned value in the record, so `before` must be the tags the
    // record was last filled from. With an older `before`, a tag equal in both would keep another
    // track's value.
    const auto text = [&](size_t at, const std::string& was, const std::string& now) {
        if (was != now) record.fields[at].value = cleanTemplateVariable(now);
    };
    text(0, before.Title, tags.Title);
    text(1, before.Album, tags.Album);
    text(2, before.Artist, tags.Artist);
    text(3, before.AlbumArtist, tags.AlbumArtist);
    text(4, before.Composer, tags.Composer);
    text(5, before.Genre, tags.Genre);
    // Not cleaned, so copied without comparing.
    record.fields[6].value = tags.Year;
    record.fields[7].value = tags.Track;
    record.fields[8].value = tags.TrackCount;
    record.fields[9].value = tags.Disc;
    record.fields[10].value = tags.DiscCount;
}

}  // namespace shelver::sorting
