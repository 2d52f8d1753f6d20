// The whole download or nothing: what the run refuses before its first move, what
// it still refuses after, and names and log lines that a download cannot hijack.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>

#include "fixtures/aliases.h"
#include "fixtures/files.h"
#include "fixtures/sample_track.h"
#include "scenarios.h"

namespace shelver {
namespace {

using testing::albumTrack;
using testing::Scenario;
using testing::writeFlac;
using testing::writeMp3;

// Each test gets its own temporary directory and runs with it as the working directory. Downloads
// are named relative to it, while env() gives absolute roots, so a log line shows "dl/Album/..."
// as the source and a full path as the destination.
class PlanFirst : public ::testing::Test {
  protected:
    // With the defaults a tagged file goes to lib/x/ under its bare title plus the source's
    // extension: the title "Hunter" in 01.mp3 gives lib/x/Hunter.mp3.
    Env env(std::string fileTemplate = "{{.Title}}", std::string pathTemplate = "x") const {
        return testing::librarySettings(tmp / "lib", pathTemplate, fileTemplate, tmp / "untagged");
    }
    // The last argument chooses the program: the path of the preview, or an empty string for the
    // real run.
    RunResult run(const Env& environment, std::string dir = "dl/Album", bool preview = false) {
        return testing::runIn(tmp.path(), {std::move(dir)}, environment,
                              preview ? testing::previewPath() : std::string());
    }
    TempDir tmp;
};

// Every failure the plan can foresee, in either pass or before the scan: the run ends with
// the same ERROR line as the preview, after the scan's own line, and nothing moves.
class PlanFirstFailure : public ::testing::TestWithParam<Scenario> {};

TEST_P(PlanFirstFailure, MovesNothingAndFailsAsThePreview) {
    const Scenario& c = GetParam();
    TempDir tmp;
    c.build(tmp.path());
    const Snapshot before = snapshot(tmp.path());
    const Env env = testing::scenarioSettings(c, tmp.path());
    const std::string error = "ERROR: " + testing::inTree(tmp.path(), c.error);

    const RunResult preview = testing::runIn(tmp.path(), {"dl/Album"}, env, testing::previewPath());
    EXPECT_EQ(preview.status, 1);
    EXPECT_EQ(preview.logMessages, Lines{error});
    const RunResult real = testing::runIn(tmp.path(), {"dl/Album"}, env);
    EXPECT_EQ(real.status, 1);
    Lines logged = testing::scanLines(c.scan);
    logged.push_back(error);
    EXPECT_EQ(real.logMessages, logged);
    // Nothing moved; the library's root is made for the run's lock on it, unless the
    // download was refused before (a root inside it stays unmade).
    Snapshot after = before;
    if (c.scan != testing::Scan::kNone) {
        after.emplace(testing::inTree("", c.libraryRoot).substr(1) + "/", "dir 493 ");
    }
    EXPECT_EQ(snapshot(tmp.path()), after);
}

INSTANTIATE_TEST_SUITE_P(Downloads, PlanFirstFailure,
                         ::testing::ValuesIn(testing::failingScenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

std::string trackName(int i, const char* prefix = "") {
    char name[32];
    // Four digits with leading zeros make name order equal number order up to 9999: 7 gives
    // "0007", or "T0007" with the prefix "T". Tests that compare whole listings and logs depend on
    // this.
    std::snprintf(name, sizeof name, "%s%04d", prefix, i);
    return name;
}

constexpr int kTracks = 1000;  // enough moves after the first for the test to step in

// A download of kTracks tagged files, run in the background: `meanwhile` is called
// once the first file arrives in the album directory, that is after the plan,
// during the first pass.
RunResult runAndInterfere(const TempDir& tmp, const Env& environment,
                          const std::function<void()>& meanwhile) {
    for (int i = 1; i <= kTracks; ++i) {
        writeMp3(tmp / ("dl/Album/" + trackName(i) + ".mp3"), albumTrack(trackName(i, "T"), i));
    }
    const std::string watched = tmp / "lib/x";
    testing::makeDirs(watched);
    RunOptions options;
    options.args = {"dl/Album"};
    options.env = environment;
    options.cwd = tmp.path();

    const int fd = ::inotify_init1(IN_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_GE(::inotify_add_watch(fd, watched.c_str(), IN_MOVED_TO | IN_CREATE), 0);
    RunResult result;
    std::thread runner([&] { result = runTuneShelver(options); });
    pollfd p{fd, POLLIN, 0};
    const bool arrived = ::poll(&p, 1, 10000) == 1;
    EXPECT_TRUE(arrived) << "nothing arrived in " << watched;
    if (arrived) meanwhile();
    runner.join();
    ::close(fd);
    return result;
}

TEST_F(PlanFirst, ADestinationThatAppearsAfterThePlanIsStillRefused) {
    writeFile(tmp / "dl/Album/zz.txt", "the download's notes");
    // Other bytes at the name and at the name beside it, in the subfolder named after the
    // download.
    const RunResult r = runAndInterfere(tmp, env(), [&] {
        writeFile(tmp / "lib/x/zz.txt", "another run's notes");
        writeFile(tmp / "lib/x/Album/zz.txt", "a third run's notes");
    });
    EXPECT_EQ(r.status, 1);
    ASSERT_FALSE(r.logMessages.empty());
    EXPECT_EQ(r.logMessages.back(), "ERROR: file already exists: " + tmp / "lib/x/Album/zz.txt");
    // Every file of that name is whole, and every track is filed once.
    EXPECT_EQ(readFile(tmp / "lib/x/zz.txt"), "another run's notes");
    EXPECT_EQ(readFile(tmp / "lib/x/Album/zz.txt"), "a third run's notes");
    EXPECT_EQ(readFile(tmp / "dl/Album/zz.txt"), "the download's notes");
    EXPECT_EQ(listTree(tmp / "dl/Album"), Lines{"zz.txt"});
    Lines filed = {"Album/", "Album/zz.txt"};
    for (int i = 1; i <= kTracks; ++i) filed.push_back(trackName(i, "T") + ".mp3");
    filed.push_back("zz.txt");
    EXPECT_EQ(listTree(tmp / "lib/x"), filed);
}

// late.txt does not exist when the plan is made. It still has to be moved, as the last entry, and
// the emptied download directory removed.
TEST_F(PlanFirst, AnEntryThatArrivesDuringTheRunFollowsAsACompanion) {
    const RunResult r = runAndInterfere(
        tmp, env(), [&] { writeFile(tmp / "dl/Album/late.txt", "finished writing late"); });
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(readFile(tmp / "lib/x/late.txt"), "finished writing late");
    EXPECT_FALSE(exists(tmp / "dl/Album"));
    EXPECT_EQ(r.logMessages.back(),
              "moving \"dl/Album/late.txt\" => \"" + tmp / "lib/x/late.txt" + "\"");
}

// The library, the holding folder and the folders above them are never a
// download, however the path is written; a download inside the library is.
TEST_F(PlanFirst, TheLibraryAndTheHoldingFolderAreNeverADownload) {
    writeMp3(tmp / "lib/Old/01.mp3", albumTrack("Hunter", 1));
    writeFile(tmp / "untagged/Other/notes.txt", "text");
    writeMp3(tmp / "dl/Album/01.mp3", albumTrack("Joga", 2));
    testing::makeDirs(tmp / "lib/inner");
    ASSERT_EQ(::symlink((tmp / "lib").c_str(), (tmp / "to-lib").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "lib/inner").c_str(), (tmp / "to-inner").c_str()), 0);
    const std::string lib = tmp / "lib";
    const std::string untagged = tmp / "untagged";
    struct Case {
        std::string dir;
        std::string libraryRoot;  // empty: tmp/lib
        std::string error;
    };
    const Case cases[] = {
        {"lib", "", "download directory lib is LIBRARY_ROOT " + lib},
        {"lib/", "", "download directory lib/ is LIBRARY_ROOT " + lib},
        {"untagged", "", "download directory untagged is LIBRARY_NOTAGS_ROOT " + untagged},
        {".", "", "download directory . contains LIBRARY_ROOT " + lib},
        {tmp.path(), "", "download directory " + tmp.path() + " contains LIBRARY_ROOT " + lib},
        {"dl/../lib", "", "download directory dl/../lib is LIBRARY_ROOT " + lib},
        {"to-lib", "", "download directory to-lib is LIBRARY_ROOT " + lib},
        // ".." after a symbolic link leaves the link's target, not the link.
        {"to-inner/..", "", "download directory to-inner/.. is LIBRARY_ROOT " + lib},
        {"lib", tmp / "to-lib/", "download directory lib is LIBRARY_ROOT " + tmp / "to-lib/"},
        // The destinations' cleaning takes the mark away: the library would be dl/Album/lib.
        {"dl/Album", tmp / "dl/Albu\u0301m/lib",
         "download directory dl/Album contains LIBRARY_ROOT " + tmp / "dl/Albu\u0301m/lib"},
        {"dl", tmp / "dl/Album/../../lib/../dl/new",
         "download directory dl contains LIBRARY_ROOT " + tmp / "dl/Album/../../lib/../dl/new"},
    };
    const testing::Snapshot before = snapshot(tmp.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir + " with " + c.libraryRoot);
        Env e = env();
        if (!c.libraryRoot.empty()) e[0].second = c.libraryRoot;
        for (const bool preview : {true, false}) {
            const RunResult r = run(e, c.dir, preview);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.logMessages, Lines{"ERROR: " + c.error});
        }
        EXPECT_EQ(snapshot(tmp.path()), before);
    }

    // Re-filing an album in place.
    const RunResult inPlace = run(env(), "lib/Old");
    EXPECT_EQ(inPlace.status, 0) << inPlace.stderrText;
    EXPECT_TRUE(exists(tmp / "lib/x/Hunter.mp3"));
    EXPECT_FALSE(exists(tmp / "lib/Old"));
}

// A title of many multi-byte characters is cut at the default limit between two
// characters, and the album is filed.
TEST_F(PlanFirst, MultiByteTitlesAtTheDefaultLimit) {
    struct Case {
        const char* what;
        std::string title, want;  // the name below lib/x
    };
    const Case cases[] = {
        {"CJK", repeat("日本", 50), repeat("日本", 41) + "日.flac"},
        {"Cyrillic", repeat("ж", 130), repeat("ж", 125) + ".flac"},
        {"emoji", repeat("\U0001F3B5", 70), repeat("\U0001F3B5", 62) + ".flac"},
        {"a two-byte character across the limit", repeat("a", 249) + "ø",
         repeat("a", 249) + ".flac"},
        {"a two-byte character that fits", repeat("a", 248) + "øa", repeat("a", 248) + "ø.flac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::removeTree(tmp / "lib");
        writeFlac(tmp / "dl/Album/01.flac", c.title);
        const RunResult r = run(env());
        EXPECT_EQ(r.status, 0) << r.stderrText;
        EXPECT_EQ(listTree(tmp / "lib"), (Lines{"x/", "x/" + c.want}));
    }
}

// The escape a log line shows for each control character.
std::string escapeOf(char32_t c) {
    switch (c) {
        case '\a':
            return "\\a";
        case '\b':
            return "\\b";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\v':
            return "\\v";
        case '\f':
            return "\\f";
        case '\r':
            return "\\r";
        default:
            break;
    }
    char out[8];
    std::snprintf(out, sizeof out, c < 0x80 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(c));
    return out;
}

std::string utf8Of(char32_t c) {
    // The constructor with a count keeps a NUL as a string of one byte; built from a C string it
    // would come out empty.
    if (c < 0x80) return std::string(1, static_cast<char>(c));
    // Two bytes suffice up to U+07FF, which covers the C1 controls: 0x85 becomes C2 85.
    return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
}

// Every C0 control, DEL and every C1 control, in a title and in a file name: the
// library gets "_", the log line an escape, and stays one line.
TEST_F(PlanFirst, ControlCharactersBecomeUnderscoresInNamesAndEscapesInTheLog) {
    std::vector<char32_t> controls;
    for (char32_t c = 0; c < 0x20; ++c) controls.push_back(c);
    controls.push_back(0x7F);
    for (char32_t c = 0x80; c < 0xA0; ++c) controls.push_back(c);

    Lines wantLog = {"found tags, moving based on tags"};
    Lines wantTree = {"x/"};
    Lines companions;
    for (size_t i = 0; i < controls.size(); ++i) {
        const std::string id = trackName(static_cast<int>(i));
        const std::string c = utf8Of(controls[i]);
        writeFlac(tmp / ("dl/Album/" + id + ".flac"), "t" + id + c + "x");
        wantLog.push_back("moving \"dl/Album/" + id + ".flac\" => \"" +
                          tmp / ("lib/x/t" + id + "_x.flac") + "\"");
        wantTree.push_back("x/t" + id + "_x.flac");
        if (controls[i] == 0) continue;  // no file name holds a NUL byte
        writeFile(tmp / ("dl/Album/n" + id + c + ".txt"), "notes");
        companions.push_back("moving \"dl/Album/n" + id + escapeOf(controls[i]) + ".txt\" => \"" +
                             tmp / ("lib/x/n" + id + "_.txt") + "\"");
        wantTree.push_back("x/n" + id + "_.txt");
    }
    wantLog.insert(wantLog.end(), companions.begin(), companions.end());
    std::sort(wantTree.begin(), wantTree.end());

    const RunResult r = run(env());
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_TRUE(r.stampsWellFormed);
    EXPECT_EQ(r.logMessages, wantLog);
    EXPECT_EQ(listTree(tmp / "lib"), wantTree);
}

TEST_F(PlanFirst, AnErrorLineNamingAControlCharacterStaysOneLine) {
    const RunResult r = run(env(), "dl/new\nline\x1B[2J");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderrText.find('\x1B'), std::string::npos);
    // The single line feed is the one that ends the log line. The one inside the directory name
    // must appear as a backslash and an "n".
    EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1);
    EXPECT_EQ(r.logMessages, Lines{"ERROR: open dl/new\\nline\\x1b[2J: no such file or directory"});
}

}  // namespace
}  // namespace shelver
