/*
 * Turns one track's tags into the named record a template is filled from. Both builders make a new
 * record, set its type name and list its fields; the text tags pass through cleanTemplateVariable,
 * while the year, track and disc values go in as the tags hold them. No state is kept between
 * calls.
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
    auto record = std::make_shared<Record>();
    record->typeName = "LibTemplateFile";
    // A braced list is evaluated left to right, so the cleaning runs in the order written here,
    // from Title to Genre.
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

}  // namespace shelver::sorting
