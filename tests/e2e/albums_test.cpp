// Albums as they arrive: in pieces, again later, in another format, several at once, and
// without an album artist. Each shape is run through the built binary and the whole tree
// compared afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "fixtures/aliases.h"
#include "fixtures/files.h"
#include "fixtures/flac_builder.h"
#include "fixtures/sample_track.h"

namespace shelver {
namespace {

using testing::writeMp3;

// With the settings below, track("Hunter", 1, 1) is filed as "Bjork/Homogenic/1-01 Hunter.mp3".
// The result is a copy that callers may change, for example to clear the album artist.
TrackTags track(std::string title, int64_t disc, int64_t number, std::string album = "Homogenic") {
    TrackTags t = testing::asciiAlbumTrack(std::move(title), number, std::move(album));
    t.Disc = disc;
    return t;
}

// Writes the same naming tags that the mp3 of a track carries, so that both formats get the same
// destination apart from the extension.
void writeFlacTrack(const std::string& path, const TrackTags& t) {
    testing::FlacFile file;
    file.comments = {"TITLE=" + t.Title,
                     "ALBUM=" + t.Album,
                     "ARTIST=" + t.Artist,
                     "ALBUMARTIST=" + t.AlbumArtist,
                     "TRACKNUMBER=" + std::to_string(t.Track),
                     "DISCNUMBER=" + std::to_string(t.Disc)};
    file.audioBytes = 64;
    writeFile(path, testing::buildFlac(file));
}

// Albums go to lib/AlbumArtist/Album as "Disc-Track Title", the rest to untagged/.
Env settings(const std::string& root) {
    // "%02d" pads track 2 to "02" but leaves 100 at three digits, which the trees expected by the
    // tests have to follow.
    return testing::librarySettings(root + "/lib", "{{.AlbumArtist}}/{{.Album}}",
                                    "{{.Disc}}-{{printf \"%02d\" .Track}} {{.Title}}",
                                    root + "/untagged");
}

// Each move of a record: its reason, where the entry was and where it went, below `root`.
// The record's paths here hold no character JSON escapes.
std::vector<std::string> recordedMoves(const std::string& json, const std::string& root) {
    // Returns the next value of `key` at or after `at` and moves `at` to its closing quote. Calls
    // must therefore follow the order in which the record writes its fields: from, to, reason.
    const auto field = [&](size_t& at, std::string_view key) {
        const std::string open = "\"" + std::string(key) + "\":\"";
        at = json.find(open, at) + open.size();
        const size_t end = json.find('"', at);
        std::string value = json.substr(at, end - at);
        at = end;
        // With the root "/tmp/t", "/tmp/t/dl/01.mp3" becomes "dl/01.mp3". A reason, or a path
        // outside the root, is returned whole.
        return value.starts_with(root + "/") ? value.substr(root.size() + 1) : value;
    };
    std::vector<std::string> moves;
    // Without a moves list all the searches give npos, the loop does not run and the result is
    // empty.
    const size_t start = json.find("\"moves\":[");
    // The list is taken to end at the first closing bracket, so no path in the record may contain
    // one.
    const size_t end = json.find(']', start);
    for (size_t at = json.find("{\"from\":", start); at < end; at = json.find("{\"from\":", at)) {
        // Held in locals because each call moves `at`, and the order in which the operands of one
        // long + expression are evaluated is not fixed.
        const std::string from = field(at, "from");
        const std::string to = field(at, "to");
        moves.push_back(field(at, "reason") + " " + from + " " + to);
    }
    return moves;
}

// The pieces slskd sends of one two-disc album: its own folder, each disc and the scans.
void writeAlbumFolder(const std::string& dir) {
    // Track number 0 is a real position here and must come out as "1-00 Intro", not be taken for a
    // missing number.
    writeMp3(dir + "/00.mp3", track("Intro", 1, 0));
    writeFile(dir + "/cover.jpg", "the cover");
    writeFile(dir + "/info.nfo", "info");
}
// Both discs use the file names 01.mp3 and 02.mp3, so only the tags keep their tracks apart. The
// cover has the same bytes as the album folder's, while the cue sheet differs by disc in name and
// content.
void writeDisc(const std::string& dir, int64_t disc, const char* first, const char* second) {
    writeMp3(dir + "/01.mp3", track(first, disc, 1));
    writeMp3(dir + "/02.mp3", track(second, disc, 2));
    writeFile(dir + "/cover.jpg", "the cover");
    writeFile(dir + "/CD" + std::to_string(disc) + ".cue", "cue " + std::to_string(disc));
}
void writeScans(const std::string& dir) {
    writeFile(dir + "/front.jpg", "front");
    writeFile(dir + "/back.jpg", "back");
}

// Three covers are sent and one is listed, since their bytes are the same. The scans are missing
// because, sent alone, they do not reach the library.
const Lines kWholeAlbum = {
    "Bjork/",
    "Bjork/Homogenic/",
    "Bjork/Homogenic/1-00 Intro.mp3",
    "Bjork/Homogenic/1-01 Hunter.mp3",
    "Bjork/Homogenic/1-02 Joga.mp3",
    "Bjork/Homogenic/2-01 Unravel.mp3",
    "Bjork/Homogenic/2-02 Bachelorette.mp3",
    "Bjork/Homogenic/CD1.cue",
    "Bjork/Homogenic/CD2.cue",
    "Bjork/Homogenic/cover.jpg",
    "Bjork/Homogenic/info.nfo",
};

// Each piece a download of its own, run by hand in every order: the discs join the album
// wherever it is, the covers they share are filed once, and the scans (no audio, so
// handed off) land in the holding folder whichever comes first.
TEST(Albums, OneAlbumSentInFourPiecesGivesOneTreeInEveryOrder) {
    // Four of the 24 possible orders, chosen so that each piece comes first, second, third and
    // last exactly once.
    const std::vector<std::vector<std::string>> orders = {
        {"Homogenic", "CD1", "CD2", "Scans"},
        {"Scans", "CD2", "CD1", "Homogenic"},
        {"CD1", "Scans", "Homogenic", "CD2"},
        {"CD2", "Homogenic", "Scans", "CD1"},
    };
    for (const auto& order : orders) {
        std::string name;
        for (const std::string& piece : order) name += piece + " ";
        SCOPED_TRACE(name);
        // Every order starts from an empty library, or the second would find the album already
        // filed by the first.
        TempDir tmp;
        writeAlbumFolder(tmp / "dl/Homogenic");
        writeDisc(tmp / "dl/CD1", 1, "Hunter", "Joga");
        writeDisc(tmp / "dl/CD2", 2, "Unravel", "Bachelorette");
        writeScans(tmp / "dl/Scans");
        for (const std::string& piece : order) {
            // Each piece is a separate process, so a later run learns of the earlier ones only
            // from what they left on disk.
            const RunResult r = testing::runIn(tmp.path(), {"dl/" + piece}, settings(tmp.path()));
            EXPECT_EQ(r.status, 0) << piece << ": " << r.stderrText;
        }
        EXPECT_EQ(listTree(tmp / "lib"), kWholeAlbum);
        // The holding folder keeps the download's own name and file names, as there are no tags to
        // build others from.
        EXPECT_EQ(listTree(tmp / "untagged"),
                  (Lines{"Scans/", "Scans/back.jpg", "Scans/front.jpg"}));
        EXPECT_EQ(listTree(tmp / "dl"), Lines{});
        EXPECT_EQ(readFile(tmp / "lib/Bjork/Homogenic/cover.jpg"), "the cover");
    }
}

// The members with defaults come last, so a row can end after its tree when the last run is to
// succeed without errors.
struct Shape {
    const char* name;
    std::function<void(const TempDir&)> build;
    // Only the last run is held against the fields below. Those before it set the scene and must
    // exit with 0.
    std::vector<std::string> runs;  // the downloads, run one after the other
    Lines tree;                     // of the whole test directory afterwards
    int status = 0;                 // of the last run
    Lines error = {};               // the ERROR lines of the last run, "@" for the directory
    // Left empty, the record is not checked at all; it does not mean that no move was made.
    Lines moves = {};               // the last run's record: reason, source, destination
    // Appended to the usual settings, with "@" in the values replaced as in the errors.
    Env extra = {};
};

// The table is written before the test directory exists, so its rows say "@" for it: "@/dups"
// becomes "/tmp/t/dups" when the root is "/tmp/t". Each "@" is replaced, so no row may use one for
// itself.
std::string inTree(const std::string& root, const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '@' ? root : std::string(1, c);
    return out;
}

// An album filed once, as a later download finds it.
void filedAlbum(const TempDir& t) {
    // This only writes the download. The library holds the album once "dl/First" has been run, so
    // that has to be the first run of a row that uses it.
    writeMp3(t / "dl/First/01.mp3", track("Hunter", 1, 1));
    writeMp3(t / "dl/First/02.mp3", track("Joga", 1, 2));
    writeFile(t / "dl/First/cover.jpg", "the cover");
    writeFile(t / "dl/First/rip.log", "first rip");
}

TEST(Albums, ShapesOfDownloadsAndWhatTheLibraryHoldsAlready) {
    const Shape shapes[] = {
        {"a missing track later, with the identical cover and another log",
         [](const TempDir& t) {
             filedAlbum(t);
             writeMp3(t / "dl/Retry/03.mp3", track("Unravel", 1, 3));
             writeFile(t / "dl/Retry/cover.jpg", "the cover");
             // The name rip.log is taken by other bytes, so this log goes into a subfolder named
             // after the download, "Retry/". The cover has the bytes already filed, so it adds
             // nothing and its source goes away.
             writeFile(t / "dl/Retry/rip.log", "second rip");
         },
         {"dl/First", "dl/Retry"},
         {"dl/", "lib/", "lib/Bjork/", "lib/Bjork/Homogenic/",
          "lib/Bjork/Homogenic/1-01 Hunter.mp3", "lib/Bjork/Homogenic/1-02 Joga.mp3",
          "lib/Bjork/Homogenic/1-03 Unravel.mp3", "lib/Bjork/Homogenic/Retry/",
          "lib/Bjork/Homogenic/Retry/rip.log", "lib/Bjork/Homogenic/cover.jpg",
          "lib/Bjork/Homogenic/rip.log"},
         0,
         {},
         {"own-tags dl/Retry/03.mp3 lib/Bjork/Homogenic/1-03 Unravel.mp3",
          "identical dl/Retry/cover.jpg lib/Bjork/Homogenic/cover.jpg",
          "companion dl/Retry/rip.log lib/Bjork/Homogenic/Retry/rip.log"}},
        {"a re-download, identical",
         [](const TempDir& t) {
             filedAlbum(t);
             // The same tags and the default audio size give the same bytes as the track in
             // "dl/First", which is what makes it identical and not a conflict.
             writeMp3(t / "dl/Again/01.mp3", track("Hunter", 1, 1));
             writeMp3(t / "dl/Again/02.mp3", track("Joga", 1, 2));
             writeFile(t / "dl/Again/cover.jpg", "the cover");
         },
         {"dl/First", "dl/Again"},
         {"dl/", "lib/", "lib/Bjork/", "lib/Bjork/Homogenic/",
          "lib/Bjork/Homogenic/1-01 Hunter.mp3", "lib/Bjork/Homogenic/1-02 Joga.mp3",
          "lib/Bjork/Homogenic/cover.jpg", "lib/Bjork/Homogenic/rip.log"},
         0,
         {},
         {"identical dl/Again/01.mp3 lib/Bjork/Homogenic/1-01 Hunter.mp3",
          "identical dl/Again/02.mp3 lib/Bjork/Homogenic/1-02 Joga.mp3",
          "identical dl/Again/cover.jpg lib/Bjork/Homogenic/cover.jpg"}},
        {"a re-download, identical, with a duplicates root",
         [](const TempDir& t) {
             filedAlbum(t);
             // The duplicates root does not change what happens to identical bytes: the copy is
             // dropped and "dups/" is not even created.
             writeMp3(t / "dl/Again/01.mp3", track("Hunter", 1, 1));
         },
         {"dl/First", "dl/Again"},
         {"dl/", "lib/", "lib/Bjork/", "lib/Bjork/Homogenic/",
          "lib/Bjork/Homogenic/1-01 Hunter.mp3", "lib/Bjork/Homogenic/1-02 Joga.mp3",
          "lib/Bjork/Homogenic/cover.jpg", "lib/Bjork/Homogenic/rip.log"},
         0,
         {},
         {"identical dl/Again/01.mp3 lib/Bjork/Homogenic/1-01 Hunter.mp3"},
         {{"LIBRARY_DUPLICATES_ROOT", "@/dups"}}},
        {"a re-download with one track changed: refused without a duplicates root",
         [](const TempDir& t) {
             filedAlbum(t);
             writeMp3(t / "dl/Again/01.mp3", track("Hunter", 1, 1));
             // The third argument changes the audio and not the tags, so the destination is the
             // same "1-02 Joga.mp3" but the bytes differ. That one conflict stops the whole
             // download: 01.mp3, which is identical and could have been dropped, stays as well.
             writeMp3(t / "dl/Again/02.mp3", track("Joga", 1, 2), 128);
         },
         {"dl/First", "dl/Again"},
         {"dl/", "dl/Again/", "dl/Again/01.mp3", "dl/Again/02.mp3", "lib/", "lib/Bjork/",
          "lib/Bjork/Homogenic/", "lib/Bjork/Homogenic/1-01 Hunter.mp3",
          "lib/Bjork/Homogenic/1-02 Joga.mp3", "lib/Bjork/Homogenic/cover.jpg",
          "lib/Bjork/Homogenic/rip.log"},
         1,
         {"ERROR: file already exists: @/lib/Bjork/Homogenic/1-02 Joga.mp3"}},
        {"a re-download with one track changed, with a duplicates root",
         [](const TempDir& t) {
             filedAlbum(t);
             writeMp3(t / "dl/Again/01.mp3", track("Hunter", 1, 1));
             writeMp3(t / "dl/Again/02.mp3", track("Joga", 1, 2), 128);
             // The three tracks end in three ways: 01 is identical and dropped, 02 has other bytes
             // under a taken name and goes to "dups/", and 03 is new and joins the album.
             writeMp3(t / "dl/Again/03.mp3", track("Unravel", 1, 3));
         },
         {"dl/First", "dl/Again"},
         {"dl/", "dups/", "dups/Bjork/", "dups/Bjork/Homogenic/",
          "dups/Bjork/Homogenic/1-02 Joga.mp3", "lib/", "lib/Bjork/", "lib/Bjork/Homogenic/",
          "lib/Bjork/Homogenic/1-01 Hunter.mp3", "lib/Bjork/Homogenic/1-02 Joga.mp3",
          "lib/Bjork/Homogenic/1-03 Unravel.mp3", "lib/Bjork/Homogenic/cover.jpg",
          "lib/Bjork/Homogenic/rip.log"},
         0,
         {},
         {"identical dl/Again/01.mp3 lib/Bjork/Homogenic/1-01 Hunter.mp3",
          "duplicate dl/Again/02.mp3 dups/Bjork/Homogenic/1-02 Joga.mp3",
          "own-tags dl/Again/03.mp3 lib/Bjork/Homogenic/1-03 Unravel.mp3"},
         {{"LIBRARY_DUPLICATES_ROOT", "@/dups"}}},
        {"an mp3 copy of a FLAC album: filed beside it without a duplicates root",
         [](const TempDir& t) {
             writeFlacTrack(t / "dl/Flac/01.flac", track("Hunter", 1, 1));
             // The names differ in their extension, so nothing is in the way and both formats
             // stand side by side.
             writeMp3(t / "dl/Mp3/01.mp3", track("Hunter", 1, 1));
         },
         {"dl/Flac", "dl/Mp3"},
         {"dl/", "lib/", "lib/Bjork/", "lib/Bjork/Homogenic/",
          "lib/Bjork/Homogenic/1-01 Hunter.flac", "lib/Bjork/Homogenic/1-01 Hunter.mp3"},
         0,
         {},
         {"own-tags dl/Mp3/01.mp3 lib/Bjork/Homogenic/1-01 Hunter.mp3"}},
        {"an mp3 copy of a FLAC album, with a duplicates root",
         [](const TempDir& t) {
             writeFlacTrack(t / "dl/Flac/01.flac", track("Hunter", 1, 1));
             writeMp3(t / "dl/Mp3/01.mp3", track("Hunter", 1, 1));
             // The duplicates root is applied track by track. Hunter is held as FLAC, so its mp3
             // goes to "dups/"; Joga is not held in any format, so its mp3 joins the album.
             writeMp3(t / "dl/Mp3/02.mp3", track("Joga", 1, 2));
         },
         {"dl/Flac", "dl/Mp3"},
         {"dl/", "dups/", "dups/Bjork/", "dups/Bjork/Homogenic/",
          "dups/Bjork/Homogenic/1-01 Hunter.mp3", "lib/", "lib/Bjork/", "lib/Bjork/Homogenic/",
          "lib/Bjork/Homogenic/1-01 Hunter.flac", "lib/Bjork/Homogenic/1-02 Joga.mp3"},
         0,
         {},
         {"duplicate dl/Mp3/01.mp3 dups/Bjork/Homogenic/1-01 Hunter.mp3",
          "own-tags dl/Mp3/02.mp3 lib/Bjork/Homogenic/1-02 Joga.mp3"},
         {{"LIBRARY_DUPLICATES_ROOT", "@/dups"}}},
        {"a folder of three album folders, each with its own cover",
         [](const TempDir& t) {
             for (const char* album : {"Debut", "Post", "Homogenic"}) {
                 const std::string dir = t / ("dl/Albums/" + std::string(album));
                 writeMp3(dir + "/01.mp3", track("One", 1, 1, album));
                 // The covers share a name but not their bytes, so each has to follow the tracks
                 // of its own folder.
                 writeFile(dir + "/cover.jpg", std::string("cover of ") + album);
             }
             // The list lies beside the album folders and belongs to none of them. It is expected
             // in "Debut", the first of the three by name.
             writeFile(t / "dl/Albums/list.txt", "three albums");
         },
         {"dl/Albums"},
         {"dl/", "lib/", "lib/Bjork/", "lib/Bjork/Debut/", "lib/Bjork/Debut/1-01 One.mp3",
          "lib/Bjork/Debut/cover.jpg", "lib/Bjork/Debut/list.txt", "lib/Bjork/Homogenic/",
          "lib/Bjork/Homogenic/1-01 One.mp3", "lib/Bjork/Homogenic/cover.jpg", "lib/Bjork/Post/",
          "lib/Bjork/Post/1-01 One.mp3", "lib/Bjork/Post/cover.jpg"}},
        {"the Browse layout: audio only in CD1/ and CD2/, scans beside them",
         [](const TempDir& t) {
             // The two discs bring the same cover, which is filed once in the album's folder, not
             // once for each disc.
             writeDisc(t / "dl/Homogenic/CD1", 1, "Hunter", "Joga");
             writeDisc(t / "dl/Homogenic/CD2", 2, "Unravel", "Bachelorette");
             // In the same download as the audio, the scans follow the album and keep their
             // subfolder. Sent alone, as in the test above, they are handed off.
             writeScans(t / "dl/Homogenic/Scans");
             // The hidden folder is left where it is, and so "dl/Homogenic" is not empty and has
             // to stay too.
             writeFile(t / "dl/Homogenic/.hidden/notes", "never moved");
         },
         {"dl/Homogenic"},
         {"dl/", "dl/Homogenic/", "dl/Homogenic/.hidden/", "dl/Homogenic/.hidden/notes", "lib/",
          "lib/Bjork/", "lib/Bjork/Homogenic/", "lib/Bjork/Homogenic/1-01 Hunter.mp3",
          "lib/Bjork/Homogenic/1-02 Joga.mp3", "lib/Bjork/Homogenic/2-01 Unravel.mp3",
          "lib/Bjork/Homogenic/2-02 Bachelorette.mp3", "lib/Bjork/Homogenic/CD1.cue",
          "lib/Bjork/Homogenic/CD2.cue", "lib/Bjork/Homogenic/Scans/",
          "lib/Bjork/Homogenic/Scans/back.jpg", "lib/Bjork/Homogenic/Scans/front.jpg",
          "lib/Bjork/Homogenic/cover.jpg"}},
        {"a single-artist album without album artist: the artist stands in",
         [](const TempDir& t) {
             for (int i = 1; i <= 2; ++i) {
                 TrackTags t1 = track("Song " + std::to_string(i), 1, i, "Vespertine");
                 // Both tracks still name the same artist, so the folder is "Bjork" as if the
                 // album artist were there.
                 t1.AlbumArtist.clear();
                 writeMp3(t / ("dl/Vespertine/0" + std::to_string(i) + ".mp3"), t1);
             }
             writeFile(t / "dl/Vespertine/cover.jpg", "cover");
         },
         {"dl/Vespertine"},
         {"dl/", "lib/", "lib/Bjork/", "lib/Bjork/Vespertine/",
          "lib/Bjork/Vespertine/1-01 Song 1.mp3", "lib/Bjork/Vespertine/1-02 Song 2.mp3",
          "lib/Bjork/Vespertine/cover.jpg"}},
        {"a compilation without album artist: handed off",
         [](const TempDir& t) {
             for (int i = 1; i <= 2; ++i) {
                 TrackTags t1 = track("Song " + std::to_string(i), 1, i, "Mix");
                 t1.AlbumArtist.clear();
                 // Two artists leave nothing to name the album's folder by. The files go to
                 // "untagged/Mix" under their old names, and the run still counts as a success.
                 t1.Artist = "Artist " + std::to_string(i);
                 writeMp3(t / ("dl/Mix/0" + std::to_string(i) + ".mp3"), t1);
             }
         },
         {"dl/Mix"},
         {"dl/", "lib/", "untagged/", "untagged/Mix/", "untagged/Mix/01.mp3",
          "untagged/Mix/02.mp3"}},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        TempDir tmp;
        s.build(tmp);
        Env env = settings(tmp.path());
        for (const auto& [name, value] : s.extra) env.emplace_back(name, inTree(tmp.path(), value));
        RunResult r;
        for (size_t i = 0; i < s.runs.size(); ++i) {
            // The record printed by --json is what recordedMoves reads afterwards. `r` is
            // overwritten by each run and ends up holding the last.
            r = testing::runIn(tmp.path(), {"--json", s.runs[i]}, env);
            if (i + 1 < s.runs.size()) {
                EXPECT_EQ(r.status, 0) << s.runs[i] << ": " << r.stderrText;
            }
        }
        EXPECT_EQ(r.status, s.status) << r.stderrText;
        // Comparing the whole list also catches an error that was not expected; log lines of other
        // levels are ignored.
        Lines errors;
        for (const std::string& line : r.logMessages) {
            if (line.starts_with("ERROR: ")) errors.push_back(line);
        }
        Lines expectedErrors;
        for (const std::string& e : s.error) expectedErrors.push_back(inTree(tmp.path(), e));
        EXPECT_EQ(errors, expectedErrors);
        // The root of the test directory is listed, not just the library, so a file left behind or
        // put in the wrong place shows up.
        EXPECT_EQ(listTree(tmp.path()), s.tree);
        if (!s.moves.empty()) {
            EXPECT_EQ(recordedMoves(r.stdoutText, tmp.path()), s.moves);
        }
    }
}

// More tracks than are read on the run's own thread, so that the reads run ahead of the
// plan: whatever only the last file read tells (that it has no tags, that the artist
// cannot stand in for the album artist, that its name is taken) still decides the run.
TEST(Albums, ManyTracksWhoseLastOneDecidesTheRun) {
    // Going beyond 99 also covers the track numbers that outgrow the two digits of the file name.
    constexpr int kTracks = 150;
    const auto name = [](int i) {
        const std::string n = std::to_string(i);
        // Pads to three digits: 7 gives "007", 150 gives "150". A number of four digits would make
        // the unsigned subtraction wrap, so kTracks must stay below 1000.
        return std::string(3 - n.size(), '0') + n;
    };
    // Every track but the last, its album artist cleared when `standIn`.
    const auto writeTracks = [&](const TempDir& t, bool standIn) {
        // Stops at 149 and leaves 150.mp3 to each row's build.
        for (int i = 1; i < kTracks; ++i) {
            TrackTags tags = track("Song " + name(i), 1, i);
            if (standIn) tags.AlbumArtist.clear();
            writeMp3(t / ("dl/Many/" + name(i) + ".mp3"), tags);
        }
    };
    // The library's album holding `tracks` of them and `extra` entries, sorted.
    const auto filed = [&](int tracks, Lines extra) {
        Lines tree = {"dl/", "lib/", "lib/Bjork/", "lib/Bjork/Homogenic/"};
        for (int i = 1; i <= tracks; ++i) {
            // Follows the "%02d" of the settings: track 7 is "1-07 Song 007.mp3", the leading zero
            // of "007" cut off, and track 120 is "1-120 Song 120.mp3".
            tree.push_back("lib/Bjork/Homogenic/1-" + (i < 100 ? name(i).substr(1) : name(i)) +
                           " Song " + name(i) + ".mp3");
        }
        tree.insert(tree.end(), extra.begin(), extra.end());
        // Numeric order is not name order: "1-100" to "1-109" come between "1-10" and "1-11".
        std::sort(tree.begin(), tree.end());
        return tree;
    };
    const auto unmoved = [&](Lines extra) {
        // "lib/" is expected even though nothing is filed in it.
        Lines tree = {"dl/", "dl/Many/", "lib/"};
        for (int i = 1; i <= kTracks; ++i) tree.push_back("dl/Many/" + name(i) + ".mp3");
        tree.insert(tree.end(), extra.begin(), extra.end());
        std::sort(tree.begin(), tree.end());
        return tree;
    };
    const struct {
        const char* name;
        std::function<void(const TempDir&)> build;
        Lines tree;
        int status = 0;
        Lines errors = {};
    } rows[] = {
        {"the last file has no readable tags: a companion",
         [&](const TempDir& t) {
             writeTracks(t, false);
             // Without tags the file is no track: it keeps its name and goes into the album's
             // folder like a cover. The other 149 are filed as usual.
             writeFile(t / ("dl/Many/" + name(kTracks) + ".mp3"), "no tags in here");
         },
         filed(kTracks - 1, {"lib/Bjork/Homogenic/" + name(kTracks) + ".mp3"})},
        {"the artist stands in, the last file too",
         [&](const TempDir& t) {
             writeTracks(t, true);
             TrackTags last = track("Song " + name(kTracks), 1, kTracks);
             last.AlbumArtist.clear();
             writeMp3(t / ("dl/Many/" + name(kTracks) + ".mp3"), last);
         },
         filed(kTracks, {})},
        {"the last file's other artist: the artist stands in for none, all handed off",
         [&](const TempDir& t) {
             writeTracks(t, true);
             TrackTags last = track("Song " + name(kTracks), 1, kTracks);
             last.AlbumArtist.clear();
             // One differing artist in 150 is enough. The first 149 agree, so a decision taken
             // before the last read would file them under "Bjork".
             last.Artist = "Someone Else";
             writeMp3(t / ("dl/Many/" + name(kTracks) + ".mp3"), last);
         },
         [&] {
             // Built on the spot by calling the lambda. No sort is needed, since the names are
             // padded to the same length.
             Lines tree = {"dl/", "lib/", "untagged/", "untagged/Many/"};
             for (int i = 1; i <= kTracks; ++i) {
                 tree.push_back("untagged/Many/" + name(i) + ".mp3");
             }
             return tree;
         }()},
        {"the last file's name is the first's, other bytes: nothing moves",
         [&](const TempDir& t) {
             writeTracks(t, false);
             TrackTags last = track("Song " + name(1), 1, 1);
             // Title and number are those of the first track, so both want "1-01 Song 001.mp3".
             // The genre is not part of the name and only makes the bytes differ. The library is
             // empty at the start, so the clash is between two files of one download, and it has
             // to be found before the first move.
             last.Genre = "other bytes";
             writeMp3(t / ("dl/Many/" + name(kTracks) + ".mp3"), last);
         },
         unmoved({}),
         1,
         {"ERROR: file already exists: @/lib/Bjork/Homogenic/1-01 Song 001.mp3"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir tmp;
        row.build(tmp);
        const RunResult r = testing::runIn(tmp.path(), {"dl/Many"}, settings(tmp.path()));
        EXPECT_EQ(r.status, row.status) << r.stderrText;
        Lines errors;
        for (const std::string& line : r.logMessages) {
            if (line.starts_with("ERROR: ")) errors.push_back(line);
        }
        Lines expectedErrors;
        for (const std::string& e : row.errors) expectedErrors.push_back(inTree(tmp.path(), e));
        EXPECT_EQ(errors, expectedErrors);
        EXPECT_EQ(listTree(tmp.path()), row.tree);
    }
}

// The other bytes of a companion stay whole beside the old ones, and the old ones untouched.
TEST(Albums, ACompanionOfOtherBytesGoesBesideTheOldOneInItsFoldersName) {
    TempDir tmp;
    filedAlbum(tmp);
    writeMp3(tmp / "dl/CD2/01.mp3", track("Unravel", 2, 1));
    // Same name as the log of "dl/First" but other bytes, so the two cannot share one place.
    writeFile(tmp / "dl/CD2/rip.log", "disc two rip");
    const Env env = settings(tmp.path());
    // Has to run first: the download filed first gets the plain name rip.log, and the later one
    // has to make way.
    EXPECT_EQ(testing::runIn(tmp.path(), {"dl/First"}, env).status, 0);
    const RunResult r = testing::runIn(tmp.path(), {"dl/CD2"}, env);
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(readFile(tmp / "lib/Bjork/Homogenic/rip.log"), "first rip");
    EXPECT_EQ(readFile(tmp / "lib/Bjork/Homogenic/CD2/rip.log"), "disc two rip");
    // With the track and the log both moved, nothing is left in the download's folder and it is
    // removed.
    EXPECT_FALSE(exists(tmp / "dl/CD2"));
}

}  // namespace
}  // namespace shelver
