// The run's record through the built binary: --json, the journal and the program run
// after filing. Records are read back with a real JSON parser (python3's), which also
// gives back the bytes of texts that are not UTF-8.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <sstream>
#include <thread>

#include "fixtures/aliases.h"
#include "fixtures/held_run.h"
#include "fixtures/id3_builder.h"
#include "fixtures/mount.h"
#include "fixtures/tools.h"
#include "library_run.h"

namespace shelver {
namespace {

// Each line of the text must be one JSON object in UTF-8; each record becomes its
// fields, one "path=value" line each (strings as their bytes), records separated by
// "--". A well-formed time shows as TIME.
constexpr const char* kFlatten = R"(
import json, re, sys
def flat(path, value, out):
    if isinstance(value, dict):
        if not value: out.append(path.encode() + b"={}")
        for k, v in value.items(): flat(path + "." + k if path else k, v, out)
    elif isinstance(value, list):
        if not value: out.append(path.encode() + b"=[]")
        for i, v in enumerate(value): flat(path + "." + str(i), v, out)
    elif isinstance(value, str):
        if path == "time" and re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", value): value = "TIME"
        out.append(path.encode() + b"=" + value.encode("utf-8", "surrogateescape"))
    else:
        out.append(path.encode() + b"=" + json.dumps(value).encode())
data = open(sys.argv[1], "rb").read()
assert data.endswith(b"\n"), "no final newline"
out = []
for line in data.split(b"\n")[:-1]:
    record = json.loads(line.decode("utf-8"))
    assert isinstance(record, dict)
    if out: out.append(b"--")
    flat("", record, out)
sys.stdout.buffer.write(b"\n".join(out) + b"\n")
)";

Lines flatten(const std::string& text) {
    const TempDir tmp;
    writeFile(tmp / "records", text);
    writeFile(tmp / "flatten.py", kFlatten);
    const testing::ShellResult run =
        testing::runShell("python3 " + tmp / "flatten.py" + " " + tmp / "records");
    const std::string& out = run.output;
    EXPECT_TRUE(run.ok) << out << "\nof:\n" << text;
    Lines lines;
    for (size_t start = 0; start < out.size();) {
        const size_t end = out.find('\n', start);
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

Lines concat(std::initializer_list<Lines> parts) {
    Lines out;
    for (const Lines& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// No program after filing; the run had the library to itself.
const Lines kNoHook = {"onFiled=null", "libraryLock=held"};
const Lines kHeld = {"libraryLock=held"};
// A run that never came to plan against the library asks for no lock.
const Lines kNoHookNoLock = {"onFiled=null", "libraryLock=null"};

TrackTags albumTrack(std::string title, int64_t track) {
    return testing::asciiAlbumTrack(std::move(title), track, "Debut");
}

class Record : public testing::LibraryRun {
  public:
    void taggedAlbum(const std::string& dir) const {
        testing::writeMp3(tmp / (dir + "/01.mp3"), albumTrack("Human", 1));
        testing::writeMp3(tmp / (dir + "/02.mp3"), albumTrack("Venus", 2));
        writeFile(tmp / (dir + "/cover.jpg"), "jpeg");
        writeFile(tmp / (dir + "/rip.log"), "log");
    }
    // The record's fields of a run by hand on `dir` (below tmp) up to "moves".
    Lines head(const std::string& dir, const std::string& outcome,
               const std::string& error = "") const {
        return {"time=TIME", "directory=" + tmp / dir, "event=null", "outcome=" + outcome,
                error.empty() ? "error=null" : "error=" + error};
    }
    // `from` below tmp.
    Lines move(size_t i, const std::string& from, const std::string& to,
               const std::string& reason) const {
        const std::string at = "moves." + std::to_string(i) + ".";
        return {at + "from=" + tmp / from, at + "to=" + to, at + "reason=" + reason};
    }
    static Lines created(const Lines& directories) {
        if (directories.empty()) return {"created=[]"};
        Lines out;
        for (size_t i = 0; i < directories.size(); ++i) {
            out.push_back("created." + std::to_string(i) + "=" + directories[i]);
        }
        return out;
    }
    // The directories the filing of the album into an empty tmp creates.
    Lines albumCreated() const { return created({album(), tmp / "lib/Bjork", tmp / "lib"}); }
    // The first run into a new library also makes its root, to take the library's lock.
    Lines handOffCreated() const { return created({tmp / "untagged", tmp / "lib"}); }
    std::string album() const { return tmp / "lib/Bjork/Debut"; }
    // The log of a run by hand that files taggedAlbum(dir).
    Lines filedAlbumLog(const std::string& dir) const {
        return {"found tags, moving based on tags",
                "moving \"" + dir + "/01.mp3\" => \"" + album() + "/1 Human.mp3\"",
                "moving \"" + dir + "/02.mp3\" => \"" + album() + "/2 Venus.mp3\"",
                "moving \"" + dir + "/cover.jpg\" => \"" + album() + "/cover.jpg\"",
                "moving \"" + dir + "/rip.log\" => \"" + album() + "/rip.log\""};
    }
    // Its moves, and the directories they create.
    Lines filedAlbumMoves(const std::string& dir) const {
        return concat({move(0, dir + "/01.mp3", album() + "/1 Human.mp3", "own-tags"),
                       move(1, dir + "/02.mp3", album() + "/2 Venus.mp3", "own-tags"),
                       move(2, dir + "/cover.jpg", album() + "/cover.jpg", "companion"),
                       move(3, dir + "/rip.log", album() + "/rip.log", "companion"),
                       albumCreated()});
    }
};

TEST_F(Record, AFiledAlbumWithCompanionsInTheJournalAndOnStandardOutput) {
    taggedAlbum("dl/Debut");
    const std::string journal = tmp / "journal.jsonl";
    const RunResult r =
        run({"--json", "dl/Debut"}, with(settings(), {{"LIBRARY_JOURNAL", journal}}));
    EXPECT_EQ(r.status, 0) << r.stderrText;
    const Lines expected = concat({head("dl/Debut", "filed"),
                                   filedAlbumMoves("dl/Debut"),
                                   {"albumDirectory=" + album(), "left=[]", "lookedAgain=false"},
                                   kNoHook});
    EXPECT_EQ(flatten(r.stdoutText), expected);
    EXPECT_EQ(readFile(journal), r.stdoutText);
    // Everything else is as without --json.
    EXPECT_EQ(r.logMessages, filedAlbumLog("dl/Debut"));
}

// The README's undo recipe, run from another directory, puts back what a run from a
// relative path filed, and removes the directories it created.
TEST_F(Record, PathsAreAbsoluteSoTheUndoRecipeWorksFromAnywhere) {
    taggedAlbum("dl/Debut");
    testing::makeDirs(tmp / "work");
    const Lines before = listTree(tmp.path());
    const RunResult r =
        testing::runIn(tmp / "work", {"--json", "../dl/./Debut/"}, settings(tmp / "work/../lib"));
    ASSERT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(flatten(r.stdoutText),
              concat({head("dl/Debut", "filed"),
                      filedAlbumMoves("dl/Debut"),
                      {"albumDirectory=" + album(), "left=[]", "lookedAgain=false"},
                      kNoHook}));
    writeFile(tmp / "record", r.stdoutText);
    const testing::ShellResult undo = testing::runShell(
        "cd / && jq -r '(.moves | reverse[] | @sh \"mkdir -p -- \\(.from | sub(\"/[^/]*$\"; "
        "\"\")) && mv -n -- \\(.to) \\(.from)\"), (.created[] | @sh \"rmdir -- \\(.)\")' " +
        tmp / "record" + " | sh -e");
    EXPECT_TRUE(undo.ok) << undo.output;
    testing::removeTree(tmp / "record");
    EXPECT_EQ(listTree(tmp.path()), before);
}

TEST_F(Record, HandOffsFailuresAndWhatWasLeft) {
    struct Row {
        std::string name;
        void (*prepare)(const Record&);
        Env env;
        int status;
        Lines record;
    };
    const std::string handed = tmp / "untagged/Loose";
    const Row rows[] = {
        {"handed off", [](const Record& t) { writeFile(t.tmp / "dl/Loose/notes.txt", "n"); },
         settings(), 0,
         concat({head("dl/Loose", "handed-off"),
                 move(0, "dl/Loose", handed, "hand-off"),
                 handOffCreated(),
                 {"albumDirectory=null", "left=[]", "lookedAgain=false"},
                 kNoHook})},
        {"failed before any move",
         [](const Record& t) { t.taggedAlbum("dl/Loose"); },
         {{"LIBRARY_ROOT", tmp / "lib"}},
         1,
         concat({head("dl/Loose", "failed", "missing LIBRARY_FILETEMPLATE_PATH"),
                 {"moves=[]", "created=[]", "albumDirectory=null", "left.0=01.mp3", "left.1=02.mp3",
                  "left.2=cover.jpg", "left.3=rip.log", "lookedAgain=false"},
                 kNoHookNoLock})},
        {"not a directory", [](const Record& t) { writeFile(t.tmp / "dl/Loose", "a file"); },
         settings(), 1,
         concat({head("dl/Loose", "failed", "open dl/Loose: not a directory"),
                 {"moves=[]", "created=[]", "albumDirectory=null", "left=[]", "lookedAgain=false"},
                 kNoHookNoLock})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const char* dir : {"dl", "lib", "untagged"}) testing::removeTree(tmp / dir);
        row.prepare(*this);
        const RunResult r = run({"--json", "dl/Loose"}, row.env);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(flatten(r.stdoutText), row.record);
    }
}

TEST_F(Record, AFailureAfterSomeMovesListsThemAndWhatWasLeft) {
    // A library that the second file does not fit in: no plan can foresee a full disk.
    const testing::TmpfsMount mount("64k");
    if (!mount.ok()) GTEST_SKIP() << "no second file system: " << mount.reason();
    testing::writeMp3(tmp / "dl/Debut/01.mp3", albumTrack("Human", 1));
    testing::writeMp3(tmp / "dl/Debut/02.mp3", albumTrack("Venus", 2), 256 * 1024);
    writeFile(tmp / "dl/Debut/cover.jpg", "jpeg");
    Env env = settings();
    env[0].second = mount.path() + "/lib";
    const RunResult r = run({"--json", "dl/Debut"}, env);
    EXPECT_EQ(r.status, 1);
    Lines flat = flatten(r.stdoutText);
    ASSERT_GE(flat.size(), 5u) << r.stdoutText;
    // The error is the copy's own, whichever call met the full disk.
    EXPECT_NE(flat[4].find("no space left on device"), std::string::npos) << flat[4];
    flat[4] = "error=...";
    const std::string album = mount.path() + "/lib/Bjork/Debut";
    EXPECT_EQ(flat, concat({head("dl/Debut", "failed", "..."),
                            move(0, "dl/Debut/01.mp3", album + "/1 Human.mp3", "own-tags"),
                            created({album, mount.path() + "/lib/Bjork", mount.path() + "/lib"}),
                            {"albumDirectory=" + album, "left.0=02.mp3", "left.1=cover.jpg",
                             "lookedAgain=false"},
                            kNoHook}));
    EXPECT_TRUE(testing::exists(album + "/1 Human.mp3"));
}

TEST_F(Record, AnEventRunCarriesTheEventsFields) {
    taggedAlbum("dl/Debut");
    struct Row {
        std::string id;  // as written in the event
        std::string recorded;
    };
    const Row rows[] = {
        {R"("0b6c2f1e-7d6a-4d2e-9a43-5c1b6a2f9e10")", "0b6c2f1e-7d6a-4d2e-9a43-5c1b6a2f9e10"},
        {"123", "123"},
        {"{\"not\":\"an id\"}", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        testing::removeTree(tmp / "lib");
        taggedAlbum("dl/Debut");
        const std::string event = R"({"type":"DownloadDirectoryComplete","version":0,"id":)" +
                                  row.id +
                                  R"(,"localDirectoryName":"dl/Debut","username":"some\u00f6ne",)"
                                  R"("remoteDirectoryName":"@@abc\\Music\\Debut"})";
        const RunResult r = run({"--json"}, with(settings(), {{"SLSKD_SCRIPT_DATA", event}}));
        EXPECT_EQ(r.status, 0) << r.stderrText;
        EXPECT_EQ(r.stderrText, "");
        EXPECT_EQ(
            flatten(r.stdoutText),
            concat({{"time=TIME", "directory=" + tmp / "dl/Debut", "event.id=" + row.recorded,
                     "event.username=someöne", "event.remoteDirectoryName=@@abc\\Music\\Debut",
                     "outcome=filed", "error=null"},
                    filedAlbumMoves("dl/Debut"),
                    {"albumDirectory=" + album(), "left=[]", "lookedAgain=false"},
                    kNoHook}));
    }
}

TEST_F(Record, TextsThatAreNotUtf8ComeBackAsTheirBytes) {
    const std::string dir = "dl/Caf\xe9";
    // The reader and the cleaning turn bad bytes of the title and of the names into
    // U+FFFD; the download's own names keep theirs, and a hidden entry stays behind.
    const TrackTags tags = albumTrack("Ven\xfcs", 1);
    writeFile(tmp / (dir + "/01.mp3"),
              testing::buildMp3(testing::buildId3v2(testing::tagWithValues(4, tags, 3)), 64));
    writeFile(tmp / (dir + "/b\xff\xfe.jpg"), "jpeg");
    writeFile(tmp / (dir + "/.h\xc0"), "hidden");
    const RunResult r = run({"--json", dir}, settings());
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(flatten(r.stdoutText),
              concat({head(dir, "filed"),
                      move(0, dir + "/01.mp3", album() + "/1 Ven\xef\xbf\xbds.mp3", "own-tags"),
                      move(1, dir + "/b\xff\xfe.jpg", album() + "/b\xef\xbf\xbd\xef\xbf\xbd.jpg",
                           "companion"),
                      albumCreated(),
                      {"albumDirectory=" + album(), "left.0=.h\xc0", "lookedAgain=false"},
                      kNoHook}));
}

TEST_F(Record, SeveralDownloadsGiveOneLineEachInOrder) {
    writeFile(tmp / "dl/B/x.txt", "x");
    writeFile(tmp / "dl/A/y.txt", "y");
    const RunResult r = run({"--json", "dl/B", "dl/missing", "dl/A"}, settings());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        flatten(r.stdoutText),
        concat({head("dl/B", "handed-off"),
                move(0, "dl/B", tmp / "untagged/B", "hand-off"),
                handOffCreated(),
                {"albumDirectory=null", "left=[]", "lookedAgain=false"},
                kNoHook,
                {"--"},
                head("dl/missing", "failed", "open dl/missing: no such file or directory"),
                {"moves=[]", "created=[]", "albumDirectory=null", "left=[]", "lookedAgain=false"},
                kNoHookNoLock,
                {"--"},
                head("dl/A", "handed-off"),
                move(0, "dl/A", tmp / "untagged/A", "hand-off"),
                created({}),
                {"albumDirectory=null", "left=[]", "lookedAgain=false"},
                kNoHook}));
    EXPECT_EQ(r.logMessages, (Lines{"no tags found, moving to notags folder",
                                    "moving \"dl/B\" => \"" + tmp / "untagged/B" + "\"",
                                    "ERROR: dl/missing: open dl/missing: no such file or directory",
                                    "no tags found, moving to notags folder",
                                    "moving \"dl/A\" => \"" + tmp / "untagged/A" + "\"",
                                    "filed 0, handed off 2, failed 1"}));
}

TEST_F(Record, AReaderThatWentAwayDoesNotStopTheNextDownloads) {
    for (const char* dir : {"dl/A", "dl/B", "dl/C"})
        writeFile(tmp / (std::string(dir) + "/x"), "x");
    RunOptions options;
    options.binary = "/bin/sh";
    // The reader has ended before the first record is written.
    options.args = {"-c", "{ sleep 0.3; \"$BIN\" --json dl/A dl/B dl/C; echo $? >status; } | true"};
    options.env = with(settings(), {{"BIN", testing::tuneShelverPath()}});
    options.cwd = tmp.path();
    const RunResult r = runTuneShelver(options);
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(readFile(tmp / "status"), "0\n");
    EXPECT_EQ(listTree(tmp / "untagged"), (Lines{"A/", "A/x", "B/", "B/x", "C/", "C/x"}));
}

TEST_F(Record, ConcurrentRunsAppendWholeLines) {
    // Records of some kilobytes each, so that a torn or interleaved write would show.
    constexpr int kRuns = 16;
    std::string script;
    for (int i = 0; i < kRuns; ++i) {
        const std::string dir = "dl/" + std::to_string(i);
        TrackTags tags = albumTrack("Human", 1);
        tags.Album = "Album " + std::to_string(i);
        testing::writeMp3(tmp / (dir + "/01.mp3"), tags);
        for (int f = 0; f < 40; ++f) {
            writeFile(tmp / (dir + "/" + std::string(60, 'a' + f % 26) + std::to_string(f)), "x");
        }
        script += "\"$BIN\" " + dir + " & ";
    }
    script += "wait";
    const std::string journal = tmp / "journal";
    RunOptions options;
    options.binary = "/bin/sh";
    options.args = {"-c", script};
    options.env = with(settings(), {{"LIBRARY_JOURNAL", journal},
                                    {"LIBRARY_FILETEMPLATE_PATH", "{{.Album}}"},
                                    {"BIN", testing::tuneShelverPath()}});
    options.cwd = tmp.path();
    // Each run files its album into a folder of its own.
    const RunResult r = runTuneShelver(options);
    EXPECT_EQ(r.status, 0) << r.stderrText;
    const std::string text = readFile(journal);
    Lines directories;
    for (const std::string& line : flatten(text)) {
        if (line.starts_with("directory=")) directories.push_back(line.substr(10));
    }
    std::sort(directories.begin(), directories.end());
    Lines expected;
    for (int i = 0; i < kRuns; ++i) expected.push_back(tmp / ("dl/" + std::to_string(i)));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(directories, expected);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kRuns);
}

TEST_F(Record, AJournalThatCannotBeOpenedStopsTheCallBeforeAnythingMoves) {
    writeFile(tmp / "dl/A/x.txt", "x");
    testing::makeDirs(tmp / "journal-dir");
    struct Row {
        std::string journal, message;
    };
    const Row rows[] = {
        {tmp / "journal-dir", "ERROR: open " + tmp / "journal-dir" + ": is a directory"},
        {tmp / "missing/journal",
         "ERROR: open " + tmp / "missing/journal" + ": no such file or directory"},
        {"/dev/null", "ERROR: open /dev/null: not a regular file"},
        {tmp / "fifo", "ERROR: open " + tmp / "fifo" + ": not a regular file"},
        {tmp / "fifo", "ERROR: open " + tmp / "fifo" + ": not a regular file"},
    };
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0666), 0);
    bool withReader = false;  // the FIFO once without a reader, once with one
    for (const Row& row : rows) {
        SCOPED_TRACE(row.journal);
        int reader = -1;
        if (row.journal == tmp / "fifo") {
            if (withReader) reader = ::open(row.journal.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            withReader = true;
        }
        RunResult r;
        std::promise<void> finished;
        std::thread runner([&] {
            r = run({"--json", "dl/A", "dl/A"},
                    with(settings(), {{"LIBRARY_JOURNAL", row.journal}}));
            finished.set_value();
        });
        // Should the run wait on the FIFO after all, a reader lets it go on, so that the
        // test fails instead of hanging.
        if (finished.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the run waits on " << row.journal;
            if (reader < 0) reader = ::open(row.journal.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        runner.join();
        if (reader >= 0) ::close(reader);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.logMessages, Lines{row.message});
        EXPECT_EQ(r.stdoutText, "");
        EXPECT_EQ(listTree(tmp / "dl"), (Lines{"A/", "A/x.txt"}));
    }
}

// The environment wins over the settings files, so an empty value there turns off the
// journal and the program a file sets.
TEST_F(Record, EmptyJournalAndProgramInTheEnvironmentSwitchOffASettingsFile) {
    writeFile(tmp / "dl/A/x.txt", "x");
    writeFile(tmp / "hook", "#!/bin/sh\ntouch '" + tmp / "ran" + "'\n", 0755);
    writeFile(tmp / ".env",
              "LIBRARY_JOURNAL=" + tmp / "journal" + "\nLIBRARY_ON_FILED=" + tmp / "hook" + "\n");
    const RunResult r =
        run({"dl/A"}, with(settings(), {{"LIBRARY_JOURNAL", ""}, {"LIBRARY_ON_FILED", ""}}));
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(listTree(tmp / "untagged"), (Lines{"A/", "A/x.txt"}));
    EXPECT_FALSE(testing::exists(tmp / "journal"));
    EXPECT_FALSE(testing::exists(tmp / "ran"));
}

// A journal on a full disk: the line that does not fit is cut off again, the lines before it
// stay whole, and once there is room the next run's line starts a line of its own.
TEST_F(Record, AFailedJournalWriteIsAnErrorButWhatMovedStaysMovedAndTheJournalStaysWhole) {
    testing::TmpfsMount small("64k");
    if (!small.ok()) GTEST_SKIP() << small.reason();
    const std::string journal = small.path() + "/journal";
    const Env env = with(settings(), {{"LIBRARY_JOURNAL", journal}});
    writeFile(tmp / "dl/A/x.txt", "x");
    RunResult r = run({"dl/A"}, env);
    ASSERT_EQ(r.status, 0) << r.stderrText;
    const std::string firstLine = readFile(journal);

    // Every page but the journal's own taken: a line longer than what is left of that page
    // is written in part, then refused.
    const std::string filler = small.path() + "/filler";
    ASSERT_TRUE(testing::fillUp(filler));
    taggedAlbum("dl/B");
    const std::string longName = std::string(200, 'n');
    for (char c = 'a'; c <= 'l'; ++c) writeFile(tmp / ("dl/B/" + longName + c + ".txt"), "t");
    r = run({"--json", "dl/B"}, env);
    EXPECT_EQ(r.status, 1);
    ASSERT_FALSE(r.logMessages.empty());
    EXPECT_EQ(r.logMessages.back(), "ERROR: write " + journal + ": no space left on device");
    EXPECT_FALSE(exists(tmp / "dl/B"));
    EXPECT_EQ(listTree(album()).size(), 16u);  // two tracks, cover, log and the notes
    // The record itself says what the run did.
    EXPECT_EQ(flatten(r.stdoutText)[3], "outcome=filed");
    EXPECT_EQ(readFile(journal), firstLine);

    testing::removeTree(filler);
    writeFile(tmp / "dl/C/y.txt", "y");
    r = run({"dl/C"}, env);
    EXPECT_EQ(r.status, 0) << r.stderrText;
    Lines directories;
    for (const std::string& line : flatten(readFile(journal))) {
        if (line.starts_with("directory=")) directories.push_back(line);
    }
    EXPECT_EQ(directories, (Lines{"directory=" + tmp / "dl/A", "directory=" + tmp / "dl/C"}));
}

// A hook that saves what it was given and what the journal held while it ran.
class Hook : public Record {
  protected:
    std::string hook(const std::string& body) const {
        const std::string path = tmp / "hook";
        writeFile(path,
                  "#!/bin/sh\n"
                  "printf '%s\\n' \"$TUNE_SHELVER_RECORD\" >'" +
                      tmp / "seen-record" +
                      "'\n"
                      "printf '%s' \"$TUNE_SHELVER_DESTINATION\" >'" +
                      tmp / "seen-destination" +
                      "'\n"
                      "cat '" +
                      tmp / "journal" + "' >'" + tmp / "seen-journal" +
                      "' 2>/dev/null\n"
                      "echo to standard output; echo to standard error >&2\n" +
                      body + "\n",
                  0755);
        return path;
    }
    Env hookEnv(const std::string& program) const {
        return with(settings(),
                    {{"LIBRARY_ON_FILED", program}, {"LIBRARY_JOURNAL", tmp / "journal"}});
    }
};

TEST_F(Hook, RunsAfterFilingWithTheRecordAndTheDestinationAndAddsHowItEnded) {
    taggedAlbum("dl/Debut");
    writeFile(tmp / "dl/Loose/notes.txt", "n");
    const RunResult r = run({"--json", "dl/Debut"}, hookEnv(hook("exit 3")));
    EXPECT_EQ(r.status, 0) << r.stderrText;
    // Nothing of the program's own output reaches standard error or output.
    EXPECT_EQ(r.logMessages, filedAlbumLog("dl/Debut"));
    EXPECT_EQ(readFile(tmp / "seen-destination"), album());
    const Lines seen = concat({head("dl/Debut", "filed"),
                               filedAlbumMoves("dl/Debut"),
                               {"albumDirectory=" + album(), "left=[]", "lookedAgain=false"}});
    EXPECT_EQ(flatten(readFile(tmp / "seen-record")), concat({seen, kNoHook}));
    // The journal line is written once the program has ended.
    EXPECT_EQ(readFile(tmp / "seen-journal"), "");
    const Lines ended = concat({seen,
                                {"onFiled.exitStatus=3", "onFiled.signal=null",
                                 "onFiled.timedOut=false", "onFiled.error=null"},
                                kHeld});
    EXPECT_EQ(flatten(readFile(tmp / "journal")), ended);
    EXPECT_EQ(flatten(r.stdoutText), ended);

    const RunResult handedOff = run({"dl/Loose"}, hookEnv(hook("kill -KILL $$")));
    EXPECT_EQ(handedOff.status, 0) << handedOff.stderrText;
    EXPECT_EQ(handedOff.stdoutText, "");
    EXPECT_EQ(readFile(tmp / "seen-destination"), tmp / "untagged/Loose");
    const Lines lines = flatten(readFile(tmp / "journal"));
    EXPECT_EQ(Lines(lines.end() - 5, lines.end()),
              (Lines{"onFiled.exitStatus=null", "onFiled.signal=9", "onFiled.timedOut=false",
                     "onFiled.error=null", "libraryLock=held"}));
}

// A stop signal while the program runs is sent on to the program's group; the record says
// how the program ended, the journal line is written, and the run ends as a stopped one. The
// signal is sent once the program has written its marker; a member of its group that ignores
// every signal must be gone too when the run ends.
TEST_F(Hook, AStopSignalIsPassedOnToTheProgramsGroupAndTheRecordIsStillWritten) {
    struct Case {
        int signal;
        std::string name;
        bool obeys;  // the program ends on the signal; else it ignores it and is killed
        Lines onFiled;
    };
    const Lines caught = {"onFiled.exitStatus=7", "onFiled.signal=null", "onFiled.timedOut=false",
                          "onFiled.error=null"};
    const Case cases[] = {
        {SIGTERM, "SIGTERM", true, caught},
        {SIGINT, "SIGINT", true, caught},
        {SIGHUP, "SIGHUP", true, caught},
        {SIGTERM,
         "SIGTERM",
         false,
         {"onFiled.exitStatus=null", "onFiled.signal=9", "onFiled.timedOut=false",
          "onFiled.error=null"}},
    };
    const std::string marker = tmp / "marker";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (c.obeys ? " obeyed" : " ignored"));
        testing::removeTree(tmp / "lib");
        testing::removeTree(tmp / "journal");
        testing::removeTree(tmp / "caught");
        testing::removeTree(marker);
        taggedAlbum("dl/Debut");
        const std::string program = tmp / "program";
        writeFile(
            program,
            "#!/bin/sh\n" +
                (c.obeys ? "trap 'echo caught >\"" + tmp / "caught" + "\"; exit 7' TERM INT HUP\n"
                         : "trap '' TERM INT HUP\n") +
                "(trap '' TERM INT HUP; exec sleep 600) &\n"
                "echo $$ $PPID $! >'" +
                marker + ".tmp'; mv '" + marker + ".tmp' '" + marker +
                "'\n"
                "sleep 60 & wait\n",
            0755);
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, tmp.path().c_str(), IN_MOVED_TO), 0);
        RunResult r;
        std::thread runner([&] { r = run({"--json", "dl/Debut"}, hookEnv(program)); });
        pollfd ready{watch, POLLIN, 0};
        const bool started = ::poll(&ready, 1, 60'000) == 1;
        EXPECT_TRUE(started) << "the program never wrote its marker";
        pid_t group = 0, tool = 0, member = 0;
        int memberFd = -1;
        if (started) {
            std::istringstream(readFile(marker)) >> group >> tool >> member;
            memberFd = static_cast<int>(::syscall(SYS_pidfd_open, member, 0));
            EXPECT_GE(memberFd, 0);
            EXPECT_EQ(::kill(tool, c.signal), 0);
        }
        runner.join();
        ::close(watch);

        EXPECT_EQ(r.status, 1) << r.stderrText;
        ASSERT_FALSE(r.logMessages.empty());
        EXPECT_EQ(r.logMessages.back(), "ERROR: stopped by " + c.name);
        EXPECT_EQ(exists(tmp / "caught"), c.obeys);
        // The member that ignores every signal ends too, killed with the group.
        pollfd gone{memberFd, POLLIN, 0};
        EXPECT_EQ(::poll(&gone, 1, 60'000), 1) << "the program's group runs on";
        if (::poll(&gone, 1, 0) != 1) ::kill(-group, SIGKILL);
        if (memberFd >= 0) ::close(memberFd);
        // The run filed the album; the record says so, and how the program ended.
        const Lines seen = concat({head("dl/Debut", "filed"),
                                   filedAlbumMoves("dl/Debut"),
                                   {"albumDirectory=" + album(), "left=[]", "lookedAgain=false"},
                                   c.onFiled,
                                   kHeld});
        EXPECT_EQ(flatten(readFile(tmp / "journal")), seen);
        EXPECT_EQ(flatten(r.stdoutText), seen);
    }
}

// A stop signal while a move is under way lets that move end; the run stops before the next
// one and still writes its record, which lists the moves done. The run is held in the write
// of the progress line of the move (a full log pipe), signalled there, then let go. Held at
// the line of the plan instead, before anything moves, the run ends at once.
TEST_F(Record, AStopSignalLetsTheCurrentMoveEndAndTheRecordListsTheMovesDone) {
    struct Case {
        std::string name;
        int signal;
        bool tagged;
        size_t heldAt;  // index of the log line the run is held in
        size_t movesDone;
        Lines left;  // what the record says the download holds
    };
    const Case cases[] = {
        {"before the first move", SIGTERM, true, 0, 0, {}},
        {"in the first own-tags move", SIGTERM, true, 1, 1, {"02.mp3", "cover.jpg", "rip.log"}},
        {"in the second own-tags move", SIGINT, true, 2, 2, {"cover.jpg", "rip.log"}},
        {"in a companion's move", SIGHUP, true, 3, 3, {"rip.log"}},
        {"in the last move, before the directory goes", SIGTERM, true, 4, 4, {}},
        {"in the hand-off", SIGTERM, false, 1, 1, {}},
    };
    const char* const names[] = {"", "SIGHUP", "SIGINT", "", "", "", "", "",
                                 "", "",       "",       "", "", "", "", "SIGTERM"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* dir : {"dl", "lib", "untagged", "journal"}) testing::removeTree(tmp / dir);
        const std::string dir = "dl/Debut";
        Lines log;
        Lines moves;
        if (c.tagged) {
            taggedAlbum(dir);
            log = filedAlbumLog(dir);
            const Lines all = filedAlbumMoves(dir);
            moves.assign(all.begin(), all.begin() + static_cast<long>(3 * c.movesDone));
            // The first move made the album's directories.
            if (c.movesDone > 0) moves = concat({moves, albumCreated()});
        } else {
            writeFile(tmp / (dir + "/notes.txt"), "notes");
            log = {"no tags found, moving to notags folder",
                   "moving \"" + dir + "\" => \"" + tmp / "untagged/Debut" + "\""};
            moves = concat({move(0, dir, tmp / "untagged/Debut", "hand-off"), handOffCreated()});
        }
        const std::string stopped = std::string("stopped by ") + names[c.signal];
        testing::HeldRun run({.args = {"--json", dir},
                              .env = with(settings(), {{"LIBRARY_JOURNAL", tmp / "journal"}}),
                              .cwd = tmp.path()},
                             Lines(log.begin(), log.begin() + static_cast<long>(c.heldAt)));
        ASSERT_TRUE(run.waitHeld());
        ASSERT_EQ(::kill(run.pid(), c.signal), 0);
        const RunResult r = run.finish();

        EXPECT_EQ(r.status, 1) << r.stderrText;
        if (c.heldAt == 0) {
            // Nothing has moved yet: no record to write. (The line it was held in may still
            // come out first, from the thread that was writing it.)
            ASSERT_FALSE(r.logMessages.empty());
            EXPECT_EQ(r.logMessages.back(), "ERROR: " + stopped);
            EXPECT_LE(r.logMessages.size(), 2u);
            EXPECT_EQ(r.stdoutText, "");
            EXPECT_EQ(readFile(tmp / "journal"), "");
            EXPECT_EQ(listTree(tmp / dir), (Lines{"01.mp3", "02.mp3", "cover.jpg", "rip.log"}));
            continue;
        }
        Lines messages(log.begin(), log.begin() + static_cast<long>(c.heldAt) + 1);
        messages.push_back("ERROR: " + stopped);
        EXPECT_EQ(r.logMessages, messages);
        Lines left;
        for (size_t i = 0; i < c.left.size(); ++i) {
            left.push_back("left." + std::to_string(i) + "=" + c.left[i]);
        }
        if (left.empty()) left.push_back("left=[]");
        const Lines record =
            concat({head(dir, "failed", stopped),
                    moves,
                    {c.tagged ? "albumDirectory=" + album() : "albumDirectory=null"},
                    left,
                    {"lookedAgain=false"},
                    kNoHook});
        EXPECT_EQ(flatten(readFile(tmp / "journal")), record);
        EXPECT_EQ(flatten(r.stdoutText), record);
        // The moves the record lists are the ones made, and only those; the run's plan stays
        // beside what is left, for the run that finishes the download.
        if (c.tagged) EXPECT_EQ(listTree(tmp / dir), concat({{".tune-shelver-plan"}, c.left}));
    }
}

// A backlog stops with the run a stop signal came to: its record is written, the downloads
// after it are not started, and no summary line follows its ERROR line.
TEST_F(Record, AStopSignalInABacklogEndsItAfterTheStoppedRunsRecordWithoutASummary) {
    taggedAlbum("dl/Debut");
    writeFile(tmp / "dl/Later/notes.txt", "notes");
    const Lines log = filedAlbumLog("dl/Debut");
    testing::HeldRun run({.args = {"--json", "dl/Debut", "dl/Later"},
                          .env = with(settings(), {{"LIBRARY_JOURNAL", tmp / "journal"}}),
                          .cwd = tmp.path()},
                         Lines(log.begin(), log.begin() + 1));
    ASSERT_TRUE(run.waitHeld());
    ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    const RunResult r = run.finish();

    EXPECT_EQ(r.status, 1) << r.stderrText;
    EXPECT_EQ(r.logMessages, (Lines{log[0], log[1], "ERROR: dl/Debut: stopped by SIGTERM"}));
    const Lines all = filedAlbumMoves("dl/Debut");
    const Lines record = concat({head("dl/Debut", "failed", "stopped by SIGTERM"),
                                 Lines(all.begin(), all.begin() + 3),
                                 albumCreated(),
                                 {"albumDirectory=" + album(), "left.0=02.mp3", "left.1=cover.jpg",
                                  "left.2=rip.log", "lookedAgain=false"},
                                 kNoHook});
    EXPECT_EQ(flatten(readFile(tmp / "journal")), record);
    EXPECT_EQ(flatten(r.stdoutText), record);
    EXPECT_EQ(listTree(tmp / "dl/Later"), Lines{"notes.txt"});
    EXPECT_FALSE(testing::exists(tmp / "untagged"));
}

TEST_F(Hook, NotRunForAFailedRunAndItsOwnFailuresChangeNothing) {
    // A failed run: no program, even after some moves.
    taggedAlbum("dl/Debut");
    writeFile(album() + "/rip.log", "older");
    writeFile(album() + "/Debut/rip.log", "older too");
    RunResult r = run({"--json", "dl/Debut"}, hookEnv(hook("")));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(testing::exists(tmp / "seen-record"));
    EXPECT_EQ(flatten(r.stdoutText).back(), "libraryLock=held");

    writeFile(tmp / "dl/Loose/notes.txt", "n");
    writeFile(tmp / "not-a-program", "text", 0644);
    struct Row {
        std::string program, error;
    };
    const Row rows[] = {
        {tmp / "missing", "spawn " + tmp / "missing" + ": no such file or directory"},
        {tmp / "not-a-program", "spawn " + tmp / "not-a-program" + ": permission denied"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.program);
        testing::removeTree(tmp / "untagged");
        writeFile(tmp / "dl/Loose/notes.txt", "n");
        r = run({"--json", "dl/Loose"}, hookEnv(row.program));
        EXPECT_EQ(r.status, 0) << r.stderrText;
        EXPECT_EQ(r.logMessages,
                  (Lines{"no tags found, moving to notags folder",
                         "moving \"dl/Loose\" => \"" + tmp / "untagged/Loose" + "\""}));
        const Lines lines = flatten(r.stdoutText);
        EXPECT_EQ(Lines(lines.end() - 5, lines.end()),
                  (Lines{"onFiled.exitStatus=null", "onFiled.signal=null", "onFiled.timedOut=false",
                         "onFiled.error=" + row.error, "libraryLock=held"}));
    }
}

}  // namespace
}  // namespace shelver
