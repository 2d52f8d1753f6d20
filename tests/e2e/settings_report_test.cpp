// --settings through both built programs: every setting in force with where it came from,
// the settings files, and the run's own check; and --quiet over a backlog.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "control/settings_files.h"
#include "fixtures/aliases.h"
#include "fixtures/files.h"
#include "fixtures/id3_builder.h"
#include "library_run.h"

namespace shelver {
namespace {

// tmp/bin holds links to both programs, so that the file beside them is tmp/bin's; the
// calls start in tmp/work with exactly the environment given (no HOME: no user's file).
class SettingsReport : public ::testing::Test {
  protected:
    // Both links stand in one directory, so the two programs share the file beside them and can be
    // held to the same output.
    void SetUp() override {
        makeDirs(tmp / "bin");
        ASSERT_EQ(::symlink(testing::tuneShelverPath().c_str(), run.c_str()), 0);
        ASSERT_EQ(::symlink(testing::previewPath().c_str(), preview.c_str()), 0);
        makeDirs(work);
    }
    // Works for either program. It passes no directory, because --settings refuses one.
    RunResult call(const std::string& program, const Env& env) const {
        RunOptions options;
        options.args = {"--settings"};
        options.env = env;
        options.cwd = work;
        options.binary = program;
        return runTuneShelver(options);
    }

    // Comes first because the paths below are built from it when the fixture is constructed.
    TempDir tmp;
    // A path here, not a method: call() takes it, or preview, as the program to start.
    const std::string run = tmp / "bin/tune-shelver";
    const std::string preview = tmp / "bin/tune-shelver-preview";
    const std::string work = tmp / "work";
    const std::string besideFile = tmp / "bin/tune-shelver.env";
};

// Compares the whole report and not parts of it, so a new setting, another default or other
// wording has to be entered in the texts below.
TEST_F(SettingsReport, EachSettingWithItsSourceTheFilesAndTheCheck) {
    // The report lists the system file as absent, which holds only on a machine without one. This
    // test does not mount a view over the folder, so it steps aside instead.
    if (::access(control::kSystemSettingsFile.data(), F_OK) == 0) {
        GTEST_SKIP() << "this machine has " << control::kSystemSettingsFile;
    }
    const std::string system(control::kSystemSettingsFile);
    const std::string lib = tmp / "lib";
    const std::string untagged = tmp / "untagged";
    const std::string journal = tmp / "journal";
    const std::string dotEnv =
        "LIBRARY_ROOT=/not/this/one\n"
        "LIBRARY_FILETEMPLATE_PATH='{{.AlbumArtist}}/{{.Album}}'\n"
        "# the longest name\n"
        "FILENAME_LIMIT=120\n";
    const std::string beside =
        "LIBRARY_FILETEMPLATE_PATH=not this one either\n"
        "LIBRARY_FILETEMPLATE_FILE={{.Title}}\n"
        "LIBRARY_NOTAGS_ROOT=" +
        untagged + "\nLIBRARY_JOURNAL=" + journal + "\n";
    // LIBRARY_FILE_MODE is in the environment of each row, because both expected texts below
    // contain it with that source.
    const Env fromEnvironment = {{"LIBRARY_ROOT", lib}, {"LIBRARY_FILE_MODE", "0644"}};
    // The settings in force when both files are read.
    const std::string inForce =
        "Settings in force:\n"
        "  LIBRARY_ROOT=\"" +
        lib +
        "\"  (the environment)\n"
        "  LIBRARY_FILETEMPLATE_PATH=\"{{.AlbumArtist}}/{{.Album}}\"  (.env:2)\n"
        "  LIBRARY_FILETEMPLATE_FILE=\"{{.Title}}\"  (" +
        besideFile + ":2)\n  LIBRARY_NOTAGS_ROOT=\"" + untagged + "\"  (" + besideFile +
        ":3)\n"
        "  LIBRARY_DUPLICATES_ROOT unset (default: none)\n"
        "  FILENAME_LIMIT=\"120\"  (.env:4)\n"
        "  LIBRARY_DIR_MODE unset (default: the umask decides)\n"
        "  LIBRARY_FILE_MODE=\"0644\"  (the environment)\n"
        "  LIBRARY_JOURNAL=\"" +
        journal + "\"  (" + besideFile +
        ":4)\n"
        "  LIBRARY_ON_FILED unset (default: none)\n";
    // The settings in force after the root when no file is read.
    const std::string pastTheRoot =
        "  LIBRARY_FILETEMPLATE_PATH unset (required)\n"
        "  LIBRARY_FILETEMPLATE_FILE unset (required)\n"
        "  LIBRARY_NOTAGS_ROOT unset (required)\n"
        "  LIBRARY_DUPLICATES_ROOT unset (default: none)\n"
        "  FILENAME_LIMIT unset (default: 255)\n"
        "  LIBRARY_DIR_MODE unset (default: the umask decides)\n"
        "  LIBRARY_FILE_MODE=\"0644\"  (the environment)\n"
        "  LIBRARY_JOURNAL unset (default: none)\n"
        "  LIBRARY_ON_FILED unset (default: none)\n";
    // The files after a refused .env, and the check.
    const std::string afterTheRefusal = "  not read  " + besideFile +
                                        " (after a refused file)\n  not read  " + system +
                                        " (after a refused file)\n\nSettings check: failed\n";
    struct Case {
        std::string name;
        std::string dotEnv;
        mode_t dotEnvMode;
        Env env;
        std::string out;
        // Doubles as the expected result: an empty list means that the check passed and the status
        // is 0.
        Lines messages;
    };
    // The second row reuses inForce with its first two lines replaced: the inner find gets to
    // LIBRARY_ROOT=, the outer one to the end of that line, and the rest follows from there. In
    // the last two rows the refused .env stops the reading, so the file beside the program is
    // listed as not read and its settings appear as unset, while the environment is still
    // reported.
    const Case cases[] = {
        {"from the environment and two files",
         dotEnv,
         0644,
         fromEnvironment,
         inForce +
             "\nSettings files, in the order they are read:\n"
             "  read      .env\n"
             "  read      " +
             besideFile + "\n  absent    " + system + "\n\nSettings check: passed\n",
         {}},
        {"a root that is not absolute",
         dotEnv,
         0644,
         {{"LIBRARY_ROOT", "Music"}, {"LIBRARY_FILE_MODE", "0644"}},
         "Settings in force:\n  LIBRARY_ROOT=\"Music\"  (the environment)" +
             inForce.substr(inForce.find('\n', inForce.find("LIBRARY_ROOT="))) +
             "\nSettings files, in the order they are read:\n"
             "  read      .env\n"
             "  read      " +
             besideFile + "\n  absent    " + system + "\n\nSettings check: failed\n",
         {"ERROR: LIBRARY_ROOT must be an absolute path: Music"}},
        {"a settings file others can change",
         dotEnv,
         0666,
         fromEnvironment,
         "Settings in force:\n  LIBRARY_ROOT=\"" + lib + "\"  (the environment)\n" + pastTheRoot +
             "\nSettings files, in the order they are read:\n"
             "  refused   .env: writable by others (mode 0666); settings not read\n" +
             afterTheRefusal,
         {"ERROR: .env: writable by others (mode 0666); settings not read"}},
        {"a reference to the environment",
         "LIBRARY_ROOT=$HOME/Music\n",
         0644,
         {{"LIBRARY_FILE_MODE", "0644"}},
         "Settings in force:\n  LIBRARY_ROOT unset (required)\n" + pastTheRoot +
             "\nSettings files, in the order they are read:\n"
             "  refused   .env:1: $HOME is not assigned earlier in this file (settings files do "
             "not read the environment)\n" +
             afterTheRefusal,
         {"ERROR: .env:1: $HOME is not assigned earlier in this file (settings files do not "
          "read the environment)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(work + "/.env", c.dotEnv, c.dotEnvMode);
        // writeFile is given the mode too, but a umask can take bits away and the file remains
        // from the row before. Only chmod makes sure that 0666 is really there for the refusal.
        ASSERT_EQ(::chmod((work + "/.env").c_str(), c.dotEnvMode), 0);
        writeFile(besideFile, beside);
        // Taken after the settings files are written and before either program runs, so that
        // anything new in the tree is their doing.
        const Lines before = listTree(tmp.path());
        // The preview has to give the same text, messages and status as the program that moves
        // files.
        for (const std::string& program : {run, preview}) {
            SCOPED_TRACE(program);
            const RunResult r = call(program, c.env);
            // A failed check ends with status 1 although the report itself was printed in full.
            EXPECT_EQ(r.status, c.messages.empty() ? 0 : 1);
            EXPECT_EQ(r.stdoutText, c.out);
            EXPECT_EQ(r.logMessages, c.messages);
            // Nothing created, not even the journal.
            EXPECT_EQ(listTree(tmp.path()), before);
        }
    }
}

// A wrong call is told apart from a failed check: it ends with status 2 and prints no report, not
// even its first part.
TEST_F(SettingsReport, TakesNoDirectory) {
    RunOptions options;
    options.args = {"--settings", "dl"};
    options.cwd = work;
    options.binary = run;
    const RunResult r = runTuneShelver(options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.stdoutText, "");
    EXPECT_EQ(r.logMessages,
              Lines{"ERROR: --settings takes no DIR: it checks the settings alone (see --help)"});
}

// A name of its own for tests that need tagged files and the settings from LibraryRun;
// SettingsReport above provides neither.
class Quiet : public testing::LibraryRun {};

// --quiet leaves the ERROR lines and, for a backlog, the one line that sums it up.
TEST_F(Quiet, ABacklogOfThreeEndsWithItsSummary) {
    struct Case {
        std::string name;
        Lines args;
        Lines messages;
    };
    // The error line --quiet has to keep. It is the same in both backlog rows, as the download is
    // given by the same relative path.
    const std::string missing = "ERROR: dl/Missing: open dl/Missing: no such file or directory";
    // The backlog has one download for each outcome: Debut is tagged and filed, Loose has no tags
    // and is handed off, Missing fails. The last row shows that a single successful download gets
    // no summary, so --quiet leaves nothing at all, and that the option may follow the directory.
    const Case cases[] = {
        {"quiet",
         {"--quiet", "dl/Debut", "dl/Loose", "dl/Missing"},
         {missing, "filed 1, handed off 1, failed 1"}},
        {"with progress lines",
         {"dl/Debut", "dl/Loose", "dl/Missing"},
         {"found tags, moving based on tags",
          "moving \"dl/Debut/01.mp3\" => \"" + tmp / "lib/Bjork/Debut/1 Human.mp3\"",
          "no tags found, moving to notags folder",
          "moving \"dl/Loose\" => \"" + tmp / "untagged/Loose\"", missing,
          "filed 1, handed off 1, failed 1"}},
        {"one download, quiet", {"dl/Debut", "--quiet"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row files the same track under the same name, so the results of the row before have
        // to go first.
        for (const char* dir : {"dl", "lib", "untagged"}) testing::removeTree(tmp / dir);
        // The values behind the expected path: album Debut, track 1, title Human give Debut/1
        // Human.mp3.
        writeFile(tmp / "dl/Debut/01.mp3",
                  testing::mp3WithValues(3, testing::asciiAlbumTrack("Human", 1, "Debut"), 64));
        // A directory with nothing but a text file has no tags to go by.
        writeFile(tmp / "dl/Loose/notes.txt", "n");
        const RunResult r = run(c.args, settings());
        // Two arguments occur only in the last row. The other two rows include dl/Missing, and one
        // failed download makes the status of the whole backlog 1.
        EXPECT_EQ(r.status, c.args.size() == 2 ? 0 : 1);
        EXPECT_EQ(r.logMessages, c.messages);
        // Holds for each row: neither --quiet nor the failure of another download changes what is
        // filed.
        EXPECT_EQ(listTree(tmp / "lib"),
                  (Lines{"Bjork/", "Bjork/Debut/", "Bjork/Debut/1 Human.mp3"}));
    }
}

}  // namespace
}  // namespace shelver
