// The records the templates see, as the run builds them from a file's tags.
#include "sorting/records.h"

#include <gtest/gtest.h>

#include "templates/template.h"

namespace shelver::sorting {
namespace {

std::string render(std::string_view text, const templates::RecordPtr& record) {
    const auto parsed = templates::parseTemplate("libFile", text);
    if (!parsed) return "parse: " + parsed.error().message;
    std::string out;
    if (auto done = templates::executeTemplate(*parsed, templates::Value{record}, out); !done) {
        return "exec: " + done.error().message;
    }
    return out;
}

metadata::TrackTags tags() {
    return {.Title = "Intro: Part 1/2?",
            .Album = "Vol. 2",
            .Artist = "Björk",
            .AlbumArtist = "A*B",
            .Composer = "Sjón",
            .Genre = "Rock/Pop",
            .Year = 1999,
            .Track = 5,
            .TrackCount = 12,
            .Disc = 1,
            .DiscCount = 2};
}

// Every field by name and the record whole: a renamed, dropped, added or
// reordered field changes one of the texts.
TEST(Records, HoldTheCleanedTextsAndTheNumbersInTheirOrder) {
    struct Case {
        const char* what;
        templates::RecordPtr record;
        std::string text, want;
    };
    const Case cases[] = {
        {"file record by name", makeLibTemplateFile(tags()),
         "{{.Title}}|{{.Album}}|{{.Artist}}|{{.AlbumArtist}}|{{.Composer}}|{{.Genre}}|{{.Year}}|"
         "{{.Track}}|{{.TrackCount}}|{{.Disc}}|{{.DiscCount}}",
         "Intro_ Part 1_2_|Vol_ 2|Bjork|A_B|Sjon|Rock_Pop|1999|5|12|1|2"},
        {"file record whole", makeLibTemplateFile(tags()), "{{.}}",
         "{Intro_ Part 1_2_ Vol_ 2 Bjork A_B Sjon Rock_Pop 1999 5 12 1 2}"},
        {"path record by name", makeLibTemplatePath(tags()),
         "{{.Album}}|{{.AlbumArtist}}|{{.Genre}}|{{.Year}}", "Vol_ 2|A_B|Rock_Pop|1999"},
        {"path record whole", makeLibTemplatePath(tags()), "{{.}}", "{Vol_ 2 A_B Rock_Pop 1999}"},
        {"the path record has no title", makeLibTemplatePath(tags()), "{{.Title}}",
         "exec: libFile: template: line 1, column 2: at <.Title>: can't evaluate field Title "
         "(fields: Album, AlbumArtist, Genre, Year)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(render(c.text, c.record), c.want);
    }
}

}  // namespace
}  // namespace shelver::sorting
