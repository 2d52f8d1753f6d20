// Albums as the download daemon delivers them: in pieces (the album's folder, its disc
// folders, its artwork), in any order and all at once, from events with the journal kept;
// its other events, its downloads folder and its layouts; the output a pipe can hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "fixtures/aliases.h"
#include "fixtures/files.h"
#include "fixtures/flac_builder.h"
#include "fixtures/tools.h"
#include "sorting/run.h"

namespace shelver {
namespace {

constexpr std::string_view kUser = "listener";
constexpr std::string_view kRemoteAlbum = "@@share\\\\Music\\\\Homogenic";

// A JSON string of plain ASCII text (the names below need no escapes beyond the backslash).
std::string jsonQuoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The event the daemon sends for one finished remote folder; `remote` is already escaped.
std::string directoryEvent(const std::string& local, std::string_view remote,
                           std::string_view type = "DownloadDirectoryComplete") {
    return R"({"type":")" + std::string(type) + R"(","version":0,"localDirectoryName":)" +
           jsonQuoted(local) + R"(,"remoteDirectoryName":")" + std::string(remote) +
           R"(","username":")" + std::string(kUser) + R"(","id":"e-1"})";
}

// A FLAC track of Homogenic, its bytes told apart by its title.
std::string track(const std::string& title, int number) {
    testing::FlacFile file;
    file.comments = {"TITLE=" + title, "ALBUM=Homogenic", "ARTIST=Bjork", "ALBUMARTIST=Bjork",
                     "TRACKNUMBER=" + std::to_string(number)};
    file.audioBytes = 512;
    return testing::buildFlac(file);
}

// One piece of the album: where it lies below the downloads folder, its remote folder, and
// its files (name, bytes).
struct Piece {
    std::string name;
    std::string remote;
    std::vector<std::pair<std::string, std::string>> files;
};

const std::vector<Piece>& albumPieces() {
    static const std::vector<Piece> pieces = {
        {"Homogenic",
         std::string(kRemoteAlbum),
         {{"01.flac", track("Hunter", 1)}, {"02.flac", track("Joga", 2)}, {"cover.jpg", "front"}}},
        {"CD1", std::string(kRemoteAlbum) + "\\\\CD1", {{"03.flac", track("Unravel", 3)}}},
        {"CD2", std::string(kRemoteAlbum) + "\\\\CD2", {{"04.flac", track("Bachelorette", 4)}}},
        {"Scans",
         std::string(kRemoteAlbum) + "\\\\Scans",
         {{"back.jpg", "back"}, {"inlay/page1.png", "page 1"}}},
    };
    return pieces;
}

// Where every order of the pieces leaves the album.
const Lines kAlbumTree = {
    "Bjork/",
    "Bjork/Homogenic/",
    "Bjork/Homogenic/Bachelorette.flac",
    "Bjork/Homogenic/Hunter.flac",
    "Bjork/Homogenic/Joga.flac",
    "Bjork/Homogenic/Scans/",
    "Bjork/Homogenic/Scans/back.jpg",
    "Bjork/Homogenic/Scans/inlay/",
    "Bjork/Homogenic/Scans/inlay/page1.png",
    "Bjork/Homogenic/Unravel.flac",
    "Bjork/Homogenic/cover.jpg",
};

class Pieces : public ::testing::Test {
  protected:
    void SetUp() override { testing::makeDirs(scripts); }

    std::string write(const Piece& piece) const {
        const std::string dir = downloads + "/" + piece.name;
        for (const auto& [name, bytes] : piece.files) writeFile(dir + "/" + name, bytes);
        return dir;
    }

    Env environment(const std::string& event) const {
        return {{"LIBRARY_ROOT", library},
                {"LIBRARY_FILETEMPLATE_PATH", "{{.AlbumArtist}}/{{.Album}}"},
                {"LIBRARY_FILETEMPLATE_FILE", "{{.Title}}"},
                {"LIBRARY_NOTAGS_ROOT", notags},
                {"LIBRARY_JOURNAL", journal},
                {"SLSKD_DOWNLOADS_DIR", downloads},
                {"SLSKD_SCRIPT_DATA", event}};
    }

    RunResult runEvent(const std::string& event, std::vector<std::string> args = {}) const {
        RunOptions options;
        options.env = environment(event);
        options.cwd = scripts;
        options.args = std::move(args);
        return runTuneShelver(options);
    }
    RunResult runPiece(const Piece& piece) const {
        return runEvent(directoryEvent(downloads + "/" + piece.name, piece.remote));
    }

    // The journal's records, one "outcome moves..." line each, the moves as their reasons.
    Lines journalOutcomes() const {
        const testing::ShellResult r = testing::runShell(
            "python3 -c 'import json,sys\n"
            "for l in open(sys.argv[1]): r=json.loads(l); "
            "print(r[\"outcome\"], r[\"libraryLock\"], *[m[\"reason\"] for m in r[\"moves\"]])' " +
            journal);
        EXPECT_TRUE(r.ok) << r.output;
        Lines lines;
        for (size_t start = 0; start < r.output.size();) {
            const size_t end = r.output.find('\n', start);
            lines.push_back(r.output.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    // Nothing below the downloads folder but the folder itself, no temporary anywhere.
    void expectAllFiled() const {
        EXPECT_EQ(testing::listTree(downloads), Lines{});
        EXPECT_EQ(testing::listTree(library), kAlbumTree);
        EXPECT_FALSE(testing::exists(notags));
    }

    TempDir tmp;
    const std::string downloads = tmp / "slskd/downloads";
    const std::string scripts = tmp / "slskd/scripts";
    const std::string library = tmp / "library";
    const std::string notags = tmp / "untagged";
    const std::string journal = tmp / "journal.jsonl";
};

TEST_F(Pieces, ArtworkFirstWaitsThenJoinsTheAlbumsRun) {
    const Piece& scans = albumPieces()[3];
    const std::string scansDir = write(scans);
    const RunResult waiting = runPiece(scans);
    EXPECT_EQ(waiting.status, 0);
    EXPECT_EQ(waiting.stderrText, "");
    EXPECT_EQ(testing::listTree(scansDir), (Lines{"back.jpg", "inlay/", "inlay/page1.png"}));
    EXPECT_EQ(journalOutcomes(), Lines{"waiting held"});

    write(albumPieces()[0]);
    const RunResult filed = runPiece(albumPieces()[0]);
    EXPECT_EQ(filed.status, 0);
    EXPECT_EQ(filed.stderrText, "");
    EXPECT_FALSE(testing::exists(scansDir));
    EXPECT_EQ(testing::readFile(library + "/Bjork/Homogenic/Scans/inlay/page1.png"), "page 1");
    EXPECT_EQ(journalOutcomes(),
              (Lines{"waiting held", "filed held own-tags own-tags companion joined"}));
}

// Every order gives the same library, Scans first or last, before or after the discs; Scans
// downloaded again, before or after its album, joins what the first one filed.
TEST_F(Pieces, AnyOrderOfTheFourGivesTheSameTree) {
    const std::vector<std::vector<int>> orders = {{0, 1, 2, 3},    {3, 0, 1, 2},   {3, 2, 1, 0},
                                                  {1, 3, 2, 0},    {2, 1, 0, 3},   {3, 0, 3, 1, 2},
                                                  {0, 3, 1, 3, 2}, {1, 2, 3, 0, 3}};
    for (const std::vector<int>& order : orders) {
        std::string name;
        for (const int i : order) name += albumPieces()[i].name + " ";
        SCOPED_TRACE(name);
        testing::removeTree(library);
        testing::removeTree(journal);
        for (const int i : order) write(albumPieces()[i]);
        for (const int i : order) {
            // A second download of the same folder comes once the first one has run.
            write(albumPieces()[i]);
            const RunResult r = runPiece(albumPieces()[i]);
            EXPECT_EQ(r.status, 0) << r.stderrText;
            EXPECT_EQ(r.stderrText, "");
        }
        expectAllFiled();
    }
}

// Scans downloaded again once its album and the first Scans are filed: the download merges
// into the album's Scans/ by the companions' rules, each move `joined` and each copy of the
// same bytes dropped as `identical`; other bytes go beside, into a folder named after the one
// they came from (Scans/Scans/back.jpg, inlay/inlay/page1.png); a name taken there too stops
// the plan before anything moves.
TEST_F(Pieces, ArtworkDownloadedAgainJoinsTheFirstOne) {
    struct Row {
        std::string name;
        std::vector<std::vector<std::pair<std::string, std::string>>> again;  // each download
        int status;                                                           // of the last run
        Lines scansAfter;     // Bjork/Homogenic/Scans
        Lines downloadAfter;  // what the last download still holds
        Lines lastRecord;     // the last run's journal line
    };
    const Lines firstScans = {"back.jpg", "inlay/", "inlay/page1.png"};
    const Row rows[] = {
        {"the same bytes: dropped, nothing left",
         {{{"back.jpg", "back"}, {"inlay/page1.png", "page 1"}}},
         0,
         firstScans,
         {},
         {"filed held identical identical"}},
        {"one file changed: beside, in a folder of the download's name",
         {{{"back.jpg", "back, rescanned"}, {"inlay/page1.png", "page 1"}}},
         0,
         {"Scans/", "Scans/back.jpg", "back.jpg", "inlay/", "inlay/page1.png"},
         {},
         {"filed held joined identical"}},
        {"a file changed in a subfolder: beside, in a folder of the subfolder's name",
         {{{"back.jpg", "back"}, {"inlay/page1.png", "page 1, rescanned"}}},
         0,
         {"back.jpg", "inlay/", "inlay/inlay/", "inlay/inlay/page1.png", "inlay/page1.png"},
         {},
         {"filed held identical joined"}},
        {"a new file and a new subfolder: joined under their own names",
         {{{"front.jpg", "front"}, {"disc/label.png", "label"}}},
         0,
         {"back.jpg", "disc/", "disc/label.png", "front.jpg", "inlay/", "inlay/page1.png"},
         {},
         {"filed held joined joined"}},
        {"the name beside taken by other bytes too: nothing moves",
         {{{"back.jpg", "back 2"}}, {{"back.jpg", "back 3"}}},
         1,
         {"Scans/", "Scans/back.jpg", "back.jpg", "inlay/", "inlay/page1.png"},
         {"back.jpg"},
         {"failed held"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::removeTree(downloads);
        testing::removeTree(library);
        testing::removeTree(journal);
        const Piece& scans = albumPieces()[3];
        for (const int i : {0, 3}) {
            write(albumPieces()[i]);
            const RunResult r = runPiece(albumPieces()[i]);
            ASSERT_EQ(r.status, 0) << r.stderrText;
        }
        const std::string dir = downloads + "/" + scans.name;
        RunResult last;
        for (const auto& files : row.again) {
            for (const auto& [name, bytes] : files) writeFile(dir + "/" + name, bytes);
            last = runPiece(scans);
        }
        EXPECT_EQ(last.status, row.status) << last.stderrText;
        EXPECT_EQ(last.logMessages, row.status == 0
                                        ? Lines{}
                                        : Lines{"ERROR: file already exists: " + library +
                                                "/Bjork/Homogenic/Scans/Scans/back.jpg"});
        EXPECT_EQ(testing::listTree(library + "/Bjork/Homogenic/Scans"), row.scansAfter);
        if (row.downloadAfter.empty()) {
            EXPECT_EQ(testing::listTree(downloads), Lines{});
        } else {
            EXPECT_EQ(testing::listTree(dir), row.downloadAfter);
        }
        const Lines outcomes = journalOutcomes();
        // The album's run, the first Scans, then one line for each download again.
        ASSERT_EQ(outcomes.size(), 2 + row.again.size());
        EXPECT_EQ(outcomes.front(), "filed held own-tags own-tags companion");
        EXPECT_EQ(outcomes[1], "filed held joined");
        EXPECT_EQ(Lines{outcomes.back()}, row.lastRecord);
        EXPECT_FALSE(testing::exists(notags));
    }
}

// The plan of a download that joins its album's Scans/ foresees the same merge, moving nothing.
TEST_F(Pieces, ThePlanOfAJoinMergesAsTheRunDoes) {
    for (const int i : {0, 3}) {
        write(albumPieces()[i]);
        ASSERT_EQ(runPiece(albumPieces()[i]).status, 0);
    }
    const std::string dir = downloads + "/Scans";
    writeFile(dir + "/back.jpg", "back, rescanned");
    writeFile(dir + "/inlay/page1.png", "page 1");
    sorting::Settings settings;
    settings.libraryRoot = library;
    settings.notagsRoot = notags;
    settings.pathTemplate = "{{.AlbumArtist}}/{{.Album}}";
    settings.fileTemplate = "{{.Title}}";
    const std::string album = library + "/Bjork/Homogenic";
    const sorting::RunPlan plan = sorting::planRun(settings, dir, {.joinInto = album});
    ASSERT_FALSE(plan.error) << plan.error->message;
    Lines moves;
    for (const sorting::PlannedMove& move : plan.moves) {
        moves.push_back(std::string(sorting::termsOf(move.reason).spell.recordId) + " " +
                        std::string(move.from()) + " " + std::string(move.to()));
    }
    EXPECT_EQ(moves,
              (Lines{"joined " + dir + "/back.jpg " + album + "/Scans/Scans/back.jpg",
                     "identical " + dir + "/inlay/page1.png " + album + "/Scans/inlay/page1.png"}));
    EXPECT_EQ(plan.fate, sorting::DirectoryFate::kRemoved);
    EXPECT_EQ(plan.albumDirectory, album);
    EXPECT_EQ(testing::listTree(dir), (Lines{"back.jpg", "inlay/", "inlay/page1.png"}));
}

// A journal line, as a run writes it, of `outcome` for `directory` from the remote folder
// `remote` (already escaped), naming `album` as its album directory.
std::string journalLine(std::string_view outcome, const std::string& directory,
                        std::string_view remote, const std::string& album) {
    return R"({"directory":)" + jsonQuoted(directory) + R"(,"event":{"id":"e-0","username":")" +
           std::string(kUser) + R"(","remoteDirectoryName":")" + std::string(remote) +
           R"("},"outcome":")" + std::string(outcome) + R"(","error":null,"moves":[],)" +
           R"("albumDirectory":)" + jsonQuoted(album) + R"(,"libraryLock":"held"})" + "\n";
}

// The journal is a file, which may hold a line of another library or one made up: a filed
// run whose album does not lie below LIBRARY_ROOT, lexically and as resolved, is no match, and
// the artwork waits for its album's own run, which then takes it in.
TEST_F(Pieces, AFiledLineWhoseAlbumLiesOutsideTheLibraryIsNoMatch) {
    const std::string elsewhere = tmp / "elsewhere";
    struct Row {
        std::string name;
        std::string album;       // the filed line's album directory
        bool joins;              // whether the artwork is joined to it
        std::string linkTarget;  // when set, library/Linked is a link to it
    };
    const Row rows[] = {
        {"an album of another library", elsewhere + "/Bjork/Homogenic", false, ""},
        {"a way out through ..", library + "/../elsewhere/Bjork/Homogenic", false, ""},
        {"a link below the root that leads out", library + "/Linked/Homogenic", false,
         elsewhere + "/Bjork"},
        {"a link that leads nowhere", library + "/Linked/Homogenic", false, tmp / "nowhere"},
        {"the root itself", library, false, ""},
        {"a link below the root that stays in it", library + "/Linked/Homogenic", true,
         library + "/Bjork"},
        {"the album in the library", library + "/Bjork/Homogenic", true, ""},
    };
    const Piece& scans = albumPieces()[3];
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::removeTree(downloads);
        testing::removeTree(library);
        testing::removeTree(elsewhere);
        testing::removeTree(journal);
        testing::makeDirs(elsewhere + "/Bjork/Homogenic");
        testing::makeDirs(library + "/Bjork/Homogenic");
        if (!row.linkTarget.empty()) {
            ASSERT_EQ(::symlink(row.linkTarget.c_str(), (library + "/Linked").c_str()), 0);
        }
        writeFile(journal, journalLine("filed", downloads + "/Homogenic", kRemoteAlbum, row.album));
        const std::string dir = write(scans);
        const RunResult r = runPiece(scans);
        EXPECT_EQ(r.status, 0) << r.stderrText;
        EXPECT_EQ(r.stderrText, "");
        EXPECT_EQ(testing::listTree(elsewhere), (Lines{"Bjork/", "Bjork/Homogenic/"}));
        if (row.joins) {
            EXPECT_FALSE(testing::exists(dir));
            EXPECT_EQ(testing::readFile(library + "/Bjork/Homogenic/Scans/back.jpg"), "back");
            EXPECT_EQ(journalOutcomes().back(), "filed held joined");
            continue;
        }
        EXPECT_EQ(testing::listTree(dir), (Lines{"back.jpg", "inlay/", "inlay/page1.png"}));
        EXPECT_EQ(journalOutcomes().back(), "waiting held");
        // The album's own run takes it in.
        write(albumPieces()[0]);
        const RunResult filed = runPiece(albumPieces()[0]);
        EXPECT_EQ(filed.status, 0) << filed.stderrText;
        EXPECT_FALSE(testing::exists(dir));
        EXPECT_EQ(testing::readFile(library + "/Bjork/Homogenic/Scans/back.jpg"), "back");
    }
}

// A waiting line is taken only for a download: below slskd's downloads folder, lexically and
// as resolved. One naming a folder of the library, or any other directory, is left alone.
TEST_F(Pieces, AWaitingLineThatNamesNoDownloadIsNotTaken) {
    const std::string elsewhere = tmp / "elsewhere";
    struct Row {
        std::string name;
        std::string directory;   // the waiting line's
        std::string linkTarget;  // when set, downloads/linked is a link to it
    };
    const Row rows[] = {
        {"a folder of the library", library + "/Other/Scans", ""},
        {"a folder outside the downloads folder", elsewhere + "/Scans", ""},
        {"a way out through ..", downloads + "/../../elsewhere/Scans", ""},
        {"below the downloads folder through a link", downloads + "/linked/Scans", elsewhere},
    };
    const std::string resolved[] = {library + "/Other/Scans", elsewhere + "/Scans",
                                    elsewhere + "/Scans", elsewhere + "/Scans"};
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        testing::removeTree(downloads);
        testing::removeTree(library);
        testing::removeTree(elsewhere);
        testing::removeTree(journal);
        writeFile(resolved[i] + "/notes.txt", "not a download");
        if (!row.linkTarget.empty()) {
            testing::makeDirs(downloads);
            ASSERT_EQ(::symlink(row.linkTarget.c_str(), (downloads + "/linked").c_str()), 0);
        }
        writeFile(journal, journalLine("waiting", row.directory,
                                       std::string(kRemoteAlbum) + "\\\\Scans", ""));
        write(albumPieces()[0]);
        const RunResult r = runPiece(albumPieces()[0]);
        EXPECT_EQ(r.status, 0) << r.stderrText;
        EXPECT_EQ(testing::listTree(resolved[i]), Lines{"notes.txt"});
        EXPECT_EQ(testing::listTree(library + "/Bjork/Homogenic"),
                  (Lines{"Hunter.flac", "Joga.flac", "cover.jpg"}));
        EXPECT_EQ(journalOutcomes().back(), "filed held own-tags own-tags companion");
    }
}

// A piece that fails as its album's run takes it in is a download still there: its failure
// is a record of its own (its directory, its event, outcome failed and the error), the album's
// record stays filed without an error, and the run exits 1. Downloaded again once the way is
// clear, the piece joins the album it names.
TEST_F(Pieces, APieceThatFailsAfterItsAlbumIsFiledIsARecordOfItsOwn) {
    const Piece& scans = albumPieces()[3];
    const std::string scansDir = write(scans);
    ASSERT_EQ(runPiece(scans).status, 0);
    const std::string album = library + "/Bjork/Homogenic";
    writeFile(album + "/Scans", "a file of the folder's name");
    const std::string albumDir = write(albumPieces()[0]);
    const RunResult r = runPiece(albumPieces()[0]);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.logMessages,
              Lines{"ERROR: " + scansDir + ": file already exists: " + album + "/Scans"});
    EXPECT_EQ(testing::listTree(scansDir), (Lines{"back.jpg", "inlay/", "inlay/page1.png"}));
    const testing::ShellResult lines = testing::runShell(
        "python3 -c 'import json,sys\n"
        "for l in open(sys.argv[1]): r=json.loads(l); "
        "print(r[\"directory\"], r[\"event\"][\"remoteDirectoryName\"], r[\"outcome\"], "
        "r[\"error\"], r[\"albumDirectory\"], len(r[\"moves\"]))' " +
        journal);
    ASSERT_TRUE(lines.ok) << lines.output;
    const std::string scansRemote = "@@share\\Music\\Homogenic\\Scans";
    EXPECT_EQ(lines.output, scansDir + " " + scansRemote + " waiting None None 0\n" + albumDir +
                                " @@share\\Music\\Homogenic filed None " + album + " 3\n" +
                                scansDir + " " + scansRemote + " failed file already exists: " +
                                album + "/Scans " + album + " 0\n");

    ASSERT_EQ(::unlink((album + "/Scans").c_str()), 0);
    const RunResult again = runPiece(scans);
    EXPECT_EQ(again.status, 0) << again.stderrText;
    EXPECT_FALSE(testing::exists(scansDir));
    EXPECT_EQ(testing::readFile(album + "/Scans/back.jpg"), "back");
}

// All four started at once, as the daemon starts them: the lock gives them turns, so the
// artwork finds the album filed or is taken by its run, whichever comes first.
TEST_F(Pieces, TheFourAtOnceLoseNothingAndLeaveNoTemporary) {
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        testing::removeTree(library);
        testing::removeTree(journal);
        for (const Piece& piece : albumPieces()) write(piece);
        std::vector<std::future<RunResult>> runs;
        for (const Piece& piece : albumPieces()) {
            runs.push_back(std::async(std::launch::async, [&] { return runPiece(piece); }));
        }
        for (auto& run : runs) {
            const RunResult r = run.get();
            EXPECT_EQ(r.status, 0) << r.stderrText;
            EXPECT_EQ(r.stderrText, "");
        }
        expectAllFiled();
        if (::testing::Test::HasFailure()) break;
    }
}

TEST_F(Pieces, WithoutAJournalOrByHandArtworkIsHandedOffAsBefore) {
    const Piece& scans = albumPieces()[3];
    for (const bool byHand : {false, true}) {
        SCOPED_TRACE(byHand ? "by hand" : "without a journal");
        testing::removeTree(notags);
        const std::string dir = write(scans);
        RunOptions options;
        options.env = environment(directoryEvent(dir, scans.remote));
        options.cwd = scripts;
        if (byHand) {
            options.args = {dir};
        } else {
            // Empty rather than unset, so that no settings file on the machine names one.
            for (auto& [name, value] : options.env) {
                if (name == "LIBRARY_JOURNAL") value.clear();
            }
        }
        const RunResult r = runTuneShelver(options);
        EXPECT_EQ(r.status, 0) << r.stderrText;
        EXPECT_EQ(testing::listTree(notags),
                  (Lines{"Scans/", "Scans/back.jpg", "Scans/inlay/", "Scans/inlay/page1.png"}));
    }
}

// Each layout of the daemon's "subdirectory" setting: the event names one download and its
// emptied parents go up to the downloads folder, or names the folder itself and is refused.
TEST_F(Pieces, TheDaemonsLayouts) {
    struct Row {
        std::string name;
        std::string below;  // the download's place below the downloads folder; empty: the folder
        std::vector<std::string> others;  // other files in the folder, which stay
        int status;
        Lines downloadsAfter;
    };
    const std::string refusal =
        "ERROR: the download directory " + downloads + " is slskd's downloads folder " + downloads +
        " or lies above it: set slskd's \"subdirectory\" option for the script so that each "
        "event names one download";
    const Row rows[] = {
        {"${SOURCE_DIRECTORY}", "Homogenic", {}, 0, {}},
        {"${SOURCE_PATH}: the chain of parents goes", "listener/Music/Bjork/Homogenic", {}, 0, {}},
        {"${SOURCE_PATH}: a parent that holds more stays",
         "listener/Music/Bjork/Homogenic",
         {"listener/Music/Other/x.mp3"},
         0,
         {"listener/", "listener/Music/", "listener/Music/Other/", "listener/Music/Other/x.mp3"}},
        {"{}: the folder itself", "", {"Other/x.mp3"}, 1, {"01.flac", "Other/", "Other/x.mp3"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::removeTree(downloads);
        testing::removeTree(library);
        testing::removeTree(journal);
        const std::string dir = row.below.empty() ? downloads : downloads + "/" + row.below;
        writeFile(dir + "/01.flac", track("Hunter", 1));
        for (const std::string& other : row.others) writeFile(downloads + "/" + other, "other");
        const RunResult r = runEvent(directoryEvent(dir, kRemoteAlbum));
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.logMessages, row.status == 0 ? Lines{} : Lines{refusal});
        EXPECT_TRUE(testing::exists(downloads));
        EXPECT_EQ(testing::listTree(downloads), row.downloadsAfter);
        EXPECT_EQ(testing::listTree(library),
                  row.status == 0
                      ? (Lines{"Bjork/", "Bjork/Homogenic/", "Bjork/Homogenic/Hunter.flac"})
                      : Lines{});
    }
    // slskd's application folder names the downloads folder when its own variable is not set.
    testing::removeTree(downloads);
    writeFile(downloads + "/01.flac", track("Hunter", 1));
    RunOptions options;
    options.env = environment(directoryEvent(downloads, kRemoteAlbum));
    std::erase_if(options.env, [](const auto& kv) { return kv.first == "SLSKD_DOWNLOADS_DIR"; });
    options.env.emplace_back("SLSKD_APP_DIR", tmp / "slskd");
    options.cwd = scripts;
    const RunResult r = runTuneShelver(options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.logMessages, Lines{refusal});
    EXPECT_EQ(testing::listTree(downloads), Lines{"01.flac"});
}

TEST_F(Pieces, OtherEventsAreIgnoredSilently) {
    const std::string dir = write(albumPieces()[0]);
    const std::string fileEvent =
        R"({"type":"DownloadFileComplete","version":0,"localFilename":)" +
        jsonQuoted(dir + "/01.flac") +
        R"(,"remoteFilename":"@@share\\Music\\Homogenic\\01.flac",)"
        R"("transfer":{"username":"listener","size":5000,"state":"Completed, Succeeded"},"id":"f-1"})";
    for (const std::string& event :
         {fileEvent, directoryEvent(dir, kRemoteAlbum, "UploadFileComplete")}) {
        SCOPED_TRACE(event);
        testing::removeTree(journal);
        const RunResult r = runEvent(event, {"--json"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.stderrText, "");
        EXPECT_EQ(testing::listTree(dir), (Lines{"01.flac", "02.flac", "cover.jpg"}));
        EXPECT_FALSE(testing::exists(library));
        EXPECT_EQ(journalOutcomes(), Lines{"ignored None"});
        EXPECT_EQ(r.stdoutText, testing::readFile(journal));
    }
}

// slskd reads the output only once the script has ended: a record past 60 KiB is not
// printed (the journal has it whole), and an ERROR line stops at 4 KiB.
TEST_F(Pieces, TheOutputStaysBelowWhatAPipeHolds) {
    const std::string dir = downloads + "/Big";
    for (int i = 0; i < 600; ++i) {
        const std::string title = "Track number " + std::to_string(i) + " of a long album";
        writeFile(dir + "/" + std::to_string(1000 + i) + ".flac", track(title, i + 1));
    }
    const RunResult big = runEvent(directoryEvent(dir, kRemoteAlbum), {"--json"});
    EXPECT_EQ(big.status, 0) << big.stderrText;
    EXPECT_EQ(big.stderrText, "");
    EXPECT_EQ(big.stdoutText, "");
    EXPECT_GT(testing::readFile(journal).size(), 60u * 1024);
    EXPECT_EQ(testing::listTree(library + "/Bjork/Homogenic").size(), 600u);

    // By hand the same record is printed whole.
    testing::removeTree(library);
    testing::removeTree(journal);
    for (int i = 0; i < 600; ++i) {
        const std::string title = "Track number " + std::to_string(i) + " of a long album";
        writeFile(dir + "/" + std::to_string(1000 + i) + ".flac", track(title, i + 1));
    }
    RunOptions options;
    options.env = environment("");
    options.args = {"--json", dir};
    const RunResult byHand = runTuneShelver(options);
    EXPECT_EQ(byHand.status, 0);
    EXPECT_EQ(byHand.stdoutText, testing::readFile(journal));

    // A missing download of a very long name: its error line is cut, ending in the ellipsis.
    std::string missing = downloads;
    for (int i = 0; i < 30; ++i) missing += "/" + std::string(200, 'a' + i % 26);
    const RunResult cut = runEvent(directoryEvent(missing, kRemoteAlbum));
    EXPECT_EQ(cut.status, 1);
    ASSERT_EQ(cut.logMessages.size(), 1u);
    const std::string& line = cut.logMessages[0];
    EXPECT_EQ(line.size(), std::string("ERROR: ").size() + 4096);
    EXPECT_EQ(line.substr(0, 12 + downloads.size()), "ERROR: open " + downloads);
    EXPECT_TRUE(line.ends_with("\u2026")) << line.substr(line.size() - 20);
}

}  // namespace
}  // namespace shelver
