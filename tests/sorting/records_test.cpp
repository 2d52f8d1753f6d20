// The records the templates see, as the run builds them from a file's tags.
#include "sorting/records.h"

#include <gtest/gtest.h>

#include "templates/template.h"

namespace shelver::sorting {
namespace {

// Returns the output, or the error behind "parse: " or "exec: ", so one string comparison covers
// success and both kinds of failure. The name libFile reappears in the expected error text.
std::string render(std::string_view text, const templates::RecordPtr& record) {
    const auto parsed = templates::parseTemplate("libFile", text);
    if (!parsed) return "parse: " + parsed.error().message;
    std::string out;
    if (auto done = templates::executeTemplate(*parsed, templates::Value{record}, out); !done) {
        return "exec: " + done.error().message;
    }
    return out;
}

// The five numbers all differ, so two swapped fields would show. In the expected texts ':', '/',
// '?', '.' and '*' become '_' and the accented letters lose their accents: "Vol. 2" gives "Vol_ 2"
// and "Björk" gives "Bjork".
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

// A file record made again in place for the next file is the record made for it afresh,
// whichever tags change between the two.
TEST(Records, AFileRecordRefilledIsTheOneMadeAfresh) {
    const auto changed = [](auto change) {
        metadata::TrackTags t = tags();
        change(t);
        return t;
    };
    const metadata::TrackTags nexts[] = {
        tags(),
        changed([](auto& t) { t.Title = "Outro?"; }),
        changed([](auto& t) { t.Album = "Vol. 3"; }),
        changed([](auto& t) { t.Artist = "Sjón"; }),
        changed([](auto& t) { t.AlbumArtist = ""; }),
        changed([](auto& t) { t.Composer = "Björk"; }),
        changed([](auto& t) { t.Genre = "Jazz"; }),
        changed([](auto& t) {
            t.Year = 2001;
            t.Track = 6;
            t.TrackCount = 13;
            t.Disc = 2;
            t.DiscCount = 3;
        }),
        metadata::TrackTags{},
    };
    const std::string all =
        "{{.Title}}|{{.Album}}|{{.Artist}}|{{.AlbumArtist}}|{{.Composer}}|{{.Genre}}|{{.Year}}|"
        "{{.Track}}|{{.TrackCount}}|{{.Disc}}|{{.DiscCount}}";
    // Each change from the first tags and back, so every field is refilled both ways.
    for (const metadata::TrackTags& next : nexts) {
        SCOPED_TRACE(render(all, makeLibTemplateFile(next)));
        const auto record = libTemplateFileRecord(tags());
        refillLibTemplateFile(*record, tags(), next);
        EXPECT_EQ(render(all, record), render(all, makeLibTemplateFile(next)));
        refillLibTemplateFile(*record, next, tags());
        EXPECT_EQ(render(all, record), render(all, makeLibTemplateFile(tags())));
    }
}

}  // namespace
}  // namespace shelver::sorting
