// Each tag format sorts a small album through the built binary.
#include <gtest/gtest.h>

#include "fixtures/aliases.h"
#include "fixtures/files.h"
#include "fixtures/flac_builder.h"
#include "fixtures/id3_builder.h"
#include "fixtures/mp4_builder.h"
#include "fixtures/ogg_builder.h"

namespace shelver {
namespace {

// Builds one two-track album in seven containers or tag versions, runs the binary on each and
// compares the library it leaves with a single expected tree. The Vorbis-comment formats take
// their tags as KEY=value text, the ID3 ones as a TrackTags value and M4A as its builder's own
// struct. All three helpers must describe the same album, because the expected paths differ only
// in the extension. Title and track number are the only values that vary between the two files.
std::vector<std::string> comments(const std::string& title, int track) {
    return {"TITLE=" + title,  "ALBUM=Música",    "ARTIST=Ana",
            "ALBUMARTIST=Ana", "DATE=2004-05-06", "TRACKNUMBER=" + std::to_string(track)};
}

metadata::TrackTags id3Values(const std::string& title, int track) {
    metadata::TrackTags t;
    t.Title = title;
    t.Album = "Música";
    t.Artist = "Ana";
    t.AlbumArtist = "Ana";
    t.Year = 2004;
    t.Track = track;
    return t;
}

std::string m4a(const std::string& title, int track) {
    testing::mp4::Tags t;
    t.title = title;
    t.album = "Música";
    t.artist = "Ana";
    t.albumArtist = "Ana";
    t.date = "2004";
    t.track = static_cast<uint16_t>(track);
    return testing::mp4::buildM4a(t);
}

TEST(Formats, EveryReaderSortsItsAlbum) {
    struct Case {
        std::string format, extension;
        // A plain function pointer, which m4a and the lambdas below convert to only because they
        // capture nothing.
        std::string (*file)(const std::string& title, int track);
    };
    const Case cases[] = {
        {"FLAC", ".flac",
         [](const std::string& title, int track) {
             testing::FlacFile spec;
             spec.comments = comments(title, track);
             spec.audioBytes = 4096;
             return testing::buildFlac(spec);
         }},
        {"Ogg Vorbis", ".ogg",
         [](const std::string& title, int track) {
             testing::OggFile spec;
             spec.comments = comments(title, track);
             spec.audioBytes = 8192;
             return testing::buildOgg(spec);
         }},
        {"Ogg Opus", ".opus",
         [](const std::string& title, int track) {
             testing::OggFile spec;
             spec.codec = testing::OggCodec::kOpus;
             spec.comments = comments(title, track);
             spec.audioBytes = 8192;
             return testing::buildOgg(spec);
         }},
        {"M4A", ".m4a", m4a},
        {"ID3v2.2", ".mp3",
         [](const std::string& title, int track) {
             return testing::mp3WithValues(2, id3Values(title, track), 1024);
         }},
        {"ID3v2.4", ".mp3",
         [](const std::string& title, int track) {
             return testing::mp3WithValues(4, id3Values(title, track), 1024);
         }},
        {"DSF", ".dsf",
         [](const std::string& title, int track) {
             // The DSF file carries a complete ID3 tag of version 3, so the table covers versions
             // 2, 3 and 4 between its last three rows.
             return testing::buildDsf(
                 testing::buildId3v2(testing::tagWithValues(3, id3Values(title, track))), 1024);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // A fresh tree for each format, since both ID3 rows write a.mp3 and b.mp3 to the same
        // places.
        TempDir tmp;
        writeFile(tmp / ("dl/Album/a" + c.extension), c.file("Uno", 1));
        writeFile(tmp / ("dl/Album/b" + c.extension), c.file("Dos", 2));
        // The picture has no tags of its own and must follow the tracks into their album folder.
        writeFile(tmp / "dl/Album/folder.jpg", "jpg");
        RunOptions options;
        options.args = {tmp / "dl/Album"};
        // Track 1 "Uno" becomes "01 Uno", the full date 2004-05-06 counts as the year 2004, and
        // "Música" is expected as "Musica" in the path.
        options.env =
            testing::librarySettings(tmp / "lib", "{{.AlbumArtist}}/{{.Album}} ({{.Year}})",
                                     "{{printf \"%02d\" .Track}} {{.Title}}", tmp / "untagged");
        const RunResult r = testing::runTuneShelver(options);
        EXPECT_EQ(r.status, 0) << r.stderrText;
        EXPECT_EQ(
            listTree(tmp / "lib"),
            (Lines{"Ana/", "Ana/Musica (2004)/", "Ana/Musica (2004)/01 Uno" + c.extension,
                   "Ana/Musica (2004)/02 Dos" + c.extension, "Ana/Musica (2004)/folder.jpg"}));
        // Nothing may stay behind, not even the emptied Album directory.
        EXPECT_EQ(listTree(tmp / "dl"), Lines{});
    }
}

}  // namespace
}  // namespace shelver
