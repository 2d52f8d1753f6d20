// Settings files through the built binary: a run configured by tune-shelver.env beside the
// program, the user's and the system's files, precedence over the files, and load errors
// ending the run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/aliases.h"
#include "fixtures/files.h"

namespace shelver {
namespace {

// tmp/bin/tune-shelver is a symbolic link to the built binary; runs start in tmp/work
// on the download tmp/downloads/Album, whose file has no readable tags.
class SettingsFilesRun : public ::testing::Test {
  protected:
    // The link is what the runs start. The settings file "beside the program" is therefore looked
    // for in tmp/bin, where a test can write one, and not next to the built binary.
    void SetUp() override {
        makeDirs(tmp / "bin");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // program to start.
        ASSERT_EQ(::symlink(testing::tuneShelverPath().c_str(), program.c_str()), 0);
        makeDirs(work);
    }

    // Text without tags takes the shortest way through the program: the whole directory is handed
    // off below LIBRARY_NOTAGS_ROOT. Where Album turns up thus tells which settings file supplied
    // that value.
    void makeDownload() const { writeFile(download + "/track.mp3", "no tags here"); }

    // Every required setting, with the hand-off going below tmp/ROOT.
    std::string settingsText(const std::string& root) const {
        // The text mixes the accepted forms on purpose: a comment, export, a colon for the equals
        // sign, ${BASE} and $BASE, both kinds of quotes and a trailing comment. It is six lines
        // long, and the tests that append a line and expect an error at .env:7 or .env:8 count on
        // that.
        return "# tune-shelver settings\n"
               "export BASE=" +
               tmp.path() +
               "\n"
               "LIBRARY_ROOT: ${BASE}/lib\n"
               "LIBRARY_NOTAGS_ROOT=\"$BASE/" +
               root +
               "\"  # hand-off\n"
               "LIBRARY_FILETEMPLATE_PATH='{{.AlbumArtist}}/{{.Album}}'\n"
               "LIBRARY_FILETEMPLATE_FILE='{{.Title}}'\n";
    }

    // The working directory is tmp/work, so a .env there is found and named in messages as plain
    // ".env". A variable a test needs, such as HOME, has to be passed in env.
    RunResult run(const Env& env = {}) const {
        RunOptions options;
        options.args = {download};
        options.env = env;
        options.cwd = work;
        options.binary = program;
        return runTuneShelver(options);
    }

    // Gives the two log messages of a successful hand-off. In the second, / binds tighter than +,
    // so tmp / root is joined to a path first: "untagged" ends as tmp/untagged/Album.
    Lines handedOffTo(const std::string& root) const {
        return {"no tags found, moving to notags folder",
                "moving \"" + download + "\" => \"" + tmp / root + "/Album\""};
    }

    // Has to stay the first member: the paths below are initialized from it, and members are
    // initialized in the order they are declared.
    TempDir tmp;
    // The path of the link made in SetUp. It contains slashes, so the program can tell its own
    // directory from the name it was called by.
    const std::string program = tmp / "bin/tune-shelver";
    const std::string work = tmp / "work";
    const std::string download = tmp / "downloads/Album";
};

// The plain case: no .env and no variables, so that the file in tmp/bin alone has to supply the
// required settings.
TEST_F(SettingsFilesRun, SettingsBesideTheProgramDriveTheRun) {
    writeFile(tmp / "bin/tune-shelver.env", settingsText("untagged"));
    makeDownload();
    const RunResult r = run();
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(r.logMessages, handedOffTo("untagged"));
    EXPECT_EQ(listTree(tmp / "untagged"), (Lines{"Album/", "Album/track.mp3"}));
    EXPECT_EQ(listTree(tmp / "downloads"), Lines{});
}

// A program called by a name without a slash has no directory in that name, so the file "beside"
// it is the one in the working directory.
TEST_F(SettingsFilesRun, ABareProgramNameReadsTheWorkingDirectory) {
    writeFile(work + "/tune-shelver.env", settingsText("untagged"));
    // This line cannot be parsed. If the file in tmp/bin were read after all, the run would end
    // with an error instead of passing unnoticed.
    writeFile(tmp / "bin/tune-shelver.env", "K-EY=not this one\n");
    makeDownload();
    RunOptions options;
    options.args = {download};
    options.cwd = work;
    options.binary = program;
    // Only the name the program sees changes; binary still says which file is started.
    options.argv0 = "tune-shelver";
    const RunResult r = runTuneShelver(options);
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(r.logMessages, handedOffTo("untagged"));
}

// Precedence holds for each setting by itself, not for whole files: the .env here names two
// settings, and the root and both templates still come from the file in tmp/bin.
TEST_F(SettingsFilesRun, EnvironmentBeatsDotEnvWhichBeatsTheProgramDirectory) {
    struct Case {
        std::string name;
        bool withDotEnv;
        Env env;
        Lines messages;
        std::string root;  // where the download went; empty: it stayed
    };
    // The rows use different hand-off roots, so what an earlier row moved cannot be mistaken for
    // the result of a later one. In the last row an empty value counts as set: it hides the 200
    // and the 255 of the files and then fails to parse.
    const Case cases[] = {
        {"program directory only", false, {}, handedOffTo("from-bin"), "from-bin"},
        {".env over the program directory", true, {}, handedOffTo("from-dotenv"), "from-dotenv"},
        {"environment over both",
         true,
         {{"LIBRARY_NOTAGS_ROOT", tmp / "from-env"}},
         handedOffTo("from-env"),
         "from-env"},
        // Both files set a valid FILENAME_LIMIT; the empty value in the environment stays.
        {"an empty value in the environment",
         true,
         {{"FILENAME_LIMIT", ""}},
         {"ERROR: unable to parse FILENAME_LIMIT: "},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A successful row has moved the download away and a failed one has left it, so each row
        // starts from a new one.
        testing::removeTree(tmp / "downloads");
        makeDownload();
        writeFile(tmp / "bin/tune-shelver.env", settingsText("from-bin") + "FILENAME_LIMIT=255\n");
        if (c.withDotEnv) {
            // Written again for each row that wants it. The / in the text joins the path before
            // the + signs apply.
            writeFile(work + "/.env",
                      "LIBRARY_NOTAGS_ROOT=" + tmp / "from-dotenv" + "\nFILENAME_LIMIT=200\n");
        } else {
            ::unlink((work + "/.env").c_str());
        }
        // Nothing from the test's own environment is added here, so the row's env is the whole of
        // what can beat the two files.
        const RunResult r = run(c.env);
        EXPECT_EQ(r.status, c.root.empty() ? 1 : 0);
        EXPECT_EQ(r.logMessages, c.messages);
        // An empty root stands for a run that ended on the bad value, which must leave the
        // download as it was.
        if (c.root.empty()) {
            EXPECT_EQ(listTree(download), Lines{"track.mp3"});
        } else {
            EXPECT_EQ(listTree(tmp / c.root), (Lines{"Album/", "Album/track.mp3"}));
        }
    }
}

// Covers both ends of the loading: an error in the first file, and an error in a later file after
// a first one that would have been enough by itself.
TEST_F(SettingsFilesRun, LoadErrorsEndTheRunBeforeAnythingMoves) {
    struct Case {
        std::string name;
        std::string dotEnv;  // empty: .env is a directory
        std::string message;
    };
    // The two messages also show how files are named: .env relative to the working directory, the
    // file beside the program by its full path.
    const Case cases[] = {
        {"a directory named .env", "", "ERROR: read .env: is a directory"},
        {"a syntax error in the second file, after a good .env", settingsText("untagged"),
         "ERROR: " + tmp / "bin/tune-shelver.env" +
             ":2: unexpected character \"-\" in variable name near \"K-\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears .env whether the last row made it a directory or a file; the branches below
        // create tmp/work again along with it.
        testing::removeTree(work);
        if (c.dotEnv.empty()) {
            makeDirs(work + "/.env");
        } else {
            writeFile(work + "/.env", c.dotEnv);
        }
        writeFile(tmp / "bin/tune-shelver.env", "LIBRARY_ROOT=/x\nK-EY=1\n");
        makeDownload();
        const RunResult r = run();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.logMessages, Lines{c.message});
        EXPECT_EQ(listTree(download), Lines{"track.mp3"});
        EXPECT_TRUE(r.stampsWellFormed) << r.stderrText;
    }
}

// The mistakes people make in a settings file: each stops the run with one line that
// names the file (and the line), before anything moves.
TEST_F(SettingsFilesRun, MistakesInAFileNameItAndMoveNothing) {
    const std::string good = settingsText("untagged");
    // The common end of the two reference errors. A reference resolves only to a name assigned
    // further up in the same file, as $BASE is in the good text.
    const std::string unassigned =
        " is not assigned earlier in this file (settings files do not read the environment)";
    struct Case {
        std::string name;
        std::string dotEnv;
        // Set with chmod in the loop; the file's content plays no part in the rows about
        // permissions.
        mode_t mode;
        uid_t owner;  // 0: the runner's own
        std::string message;
    };
    // Write permission for others is 0002 and for the group 0020. Mode 0666 has both and is
    // reported as others, so that check wins; 0602 has only the first and 0660 only the second.
    // The last row uses 0600, which neither check refuses, leaving the owner as the only reason.
    const Case cases[] = {
        {"the environment's HOME", good + "LIBRARY_ROOT=$HOME/Music\n", 0644, 0,
         "ERROR: .env:7: $HOME" + unassigned},
        {"a name assigned only later", "A=${B}/x\n" + good + "B=1\n", 0644, 0,
         "ERROR: .env:1: $B" + unassigned},
        {"an unterminated quote", good + "\nLIBRARY_FILETEMPLATE_FILE='{{.Title}}\n", 0644, 0,
         "ERROR: .env:8: unterminated quoted value '{{.Title}}"},
        {"writable by others", good, 0666, 0,
         "ERROR: .env: writable by others (mode 0666); settings not read"},
        {"writable by others only", good, 0602, 0,
         "ERROR: .env: writable by others (mode 0602); settings not read"},
        {"writable by its group", good, 0660, 0,
         "ERROR: .env: writable by its group (mode 0660); settings not read"},
        {"owned by another user", good, 0600, 12345,
         "ERROR: .env: owned by uid 12345; settings not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last row: the others have run by then.
        if (c.owner != 0 && ::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
        // The file is made anew, so that it does not keep the mode of the row before.
        testing::removeTree(work);
        writeFile(work + "/.env", c.dotEnv);
        // The mode is set explicitly because a umask narrows what a new file gets: with 022, a
        // requested 0666 becomes 0644 and the refusal would never show.
        ASSERT_EQ(::chmod((work + "/.env").c_str(), c.mode), 0);
        // Zero leaves the file with the user running the test, whose files the program accepts.
        if (c.owner != 0) {
            ASSERT_EQ(::chown((work + "/.env").c_str(), c.owner, c.owner), 0);
        }
        makeDownload();
        const RunResult r = run();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.logMessages, Lines{c.message});
        EXPECT_EQ(listTree(download), Lines{"track.mp3"});
        // Not even the root of the hand-off is made: the refusal comes before any directory is
        // created.
        EXPECT_FALSE(testing::exists(tmp / "untagged"));
    }
}

// A refused file refuses the run even when the settings could come from elsewhere, and a
// link is judged by the file it leads to.
TEST_F(SettingsFilesRun, ARefusedFileIsNeverPassedOver) {
    writeFile(tmp / "real.env", settingsText("untagged"));
    ASSERT_EQ(::chmod((tmp / "real.env").c_str(), 0666), 0);
    // chmod and the run both follow the link, so the mode that counts is that of real.env, while
    // the message names .env, the path that was looked up.
    ASSERT_EQ(::symlink((tmp / "real.env").c_str(), (work + "/.env").c_str()), 0);
    // A complete file that would do by itself. If the refused .env were merely skipped, the run
    // would succeed and hand off to from-bin.
    writeFile(tmp / "bin/tune-shelver.env", settingsText("from-bin"));
    makeDownload();
    RunResult r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.logMessages,
              Lines{"ERROR: .env: writable by others (mode 0666); settings not read"});
    EXPECT_EQ(listTree(download), Lines{"track.mp3"});

    // Made safe, the same file drives the run.
    ASSERT_EQ(::chmod((tmp / "real.env").c_str(), 0644), 0);
    // The refused run left the download in place, so the second run needs no new one.
    r = run();
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(r.logMessages, handedOffTo("untagged"));
}

// Editors on Windows write a byte-order mark and CR LF line ends; such a file works.
TEST_F(SettingsFilesRun, AFileFromAWindowsEditorIsRead) {
    // The three bytes of the UTF-8 byte-order mark. They stand before the # of the first line, so
    // unless they are skipped that line no longer starts as a comment.
    std::string text = "\xef\xbb\xbf";
    // Each LF becomes CR LF. The BASE line is unquoted, so a CR kept as part of its value would
    // end up inside the hand-off path and the messages would not match.
    for (const char c : settingsText("untagged")) {
        if (c == '\n') text += '\r';
        text += c;
    }
    writeFile(work + "/.env", text);
    makeDownload();
    const RunResult r = run();
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(r.logMessages, handedOffTo("untagged"));
}

// XDG_CONFIG_HOME replaces HOME/.config as the place of the user's file, and an empty value counts
// as unset, as the XDG base directory rules have it.
TEST_F(SettingsFilesRun, TheUsersFileComesFromXdgConfigHomeElseHome) {
    // Both files exist in each row, so the result shows which was chosen and not merely which was
    // there.
    writeFile(tmp / "xdg/tune-shelver/tune-shelver.env", settingsText("from-xdg"));
    writeFile(tmp / "home/.config/tune-shelver/tune-shelver.env", settingsText("from-home"));
    struct Case {
        std::string name;
        Env env;
        std::string root;
    };
    const Case cases[] = {
        {"set", {{"XDG_CONFIG_HOME", tmp / "xdg"}, {"HOME", tmp / "home"}}, "from-xdg"},
        {"empty", {{"XDG_CONFIG_HOME", ""}, {"HOME", tmp / "home"}}, "from-home"},
        {"unset", {{"HOME", tmp / "home"}}, "from-home"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::removeTree(tmp / "downloads");
        // Two rows hand off to from-home. Without this the second would meet the Album directory
        // left by the first.
        testing::removeTree(tmp / c.root);
        makeDownload();
        const RunResult r = run(c.env);
        EXPECT_EQ(r.status, 0) << r.stderrText;
        EXPECT_EQ(r.logMessages, handedOffTo(c.root));
        EXPECT_EQ(listTree(tmp / c.root), (Lines{"Album/", "Album/track.mp3"}));
    }
}

// The first half shows that the later file cannot override the earlier one; the second shows that
// it is read all the same.
TEST_F(SettingsFilesRun, TheFileBesideTheProgramComesBeforeTheUsersAndErrorsInLaterFilesStop) {
    const Env env = {{"XDG_CONFIG_HOME", tmp / "xdg"}};
    writeFile(tmp / "bin/tune-shelver.env", settingsText("from-bin"));
    // Sets just the one value on which the files disagree. If it won, the download would go below
    // /nowhere.
    writeFile(tmp / "xdg/tune-shelver/tune-shelver.env", "LIBRARY_NOTAGS_ROOT=/nowhere\n");
    makeDownload();
    RunResult r = run(env);
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(r.logMessages, handedOffTo("from-bin"));

    // The first run moved the download away, so the second needs a new one to leave untouched.
    testing::removeTree(tmp / "downloads");
    makeDownload();
    // The file in tmp/bin already supplies the required settings, yet this one still ends the run:
    // an error counts even where nothing from the file is needed.
    writeFile(tmp / "xdg/tune-shelver/tune-shelver.env", "K-EY=1\n");
    r = run(env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.logMessages, Lines{"ERROR: " + tmp / "xdg/tune-shelver/tune-shelver.env" +
                                   ":1: unexpected character \"-\" in variable name near \"K-\""});
    EXPECT_EQ(listTree(download), Lines{"track.mp3"});
}

// Runs alongside read the real /etc file too, so it is never written: each run of this test
// sees a folder of its own over /etc/tune-shelver, in a mount namespace of its own.
class SystemSettingsView {
  public:
    // The real folder has to exist as a mount point, so it is made if missing, and the result of
    // mkdir records whether this object made it.
    explicit SystemSettingsView(std::string folder) : folder_(std::move(folder)) {
        makeDirs(folder_);
        // An empty folder where none was is what every other run already takes as no file.
        createdDir_ = ::mkdir(kDir, 0755) == 0;
    }
    // Removes only a folder this object made. rmdir also refuses a folder with something in it, so
    // a file put there meanwhile is kept.
    ~SystemSettingsView() {
        if (createdDir_) ::rmdir(kDir);
    }
    // A copy would run the destructor a second time for the same folder.
    SystemSettingsView(const SystemSettingsView&) = delete;
    SystemSettingsView& operator=(const SystemSettingsView&) = delete;

    // The test writes this file in its own folder; the program finds it as
    // /etc/tune-shelver/tune-shelver.env, but only when started through seen().
    std::string file() const { return folder_ + "/tune-shelver.env"; }
    // `options` run with the view mounted over the system's folder.
    RunOptions seen(RunOptions options) const {
        // unshare starts sh in a new mount namespace, and private propagation keeps the mount from
        // spreading out of it. The folder arrives as $0 and the program with its arguments as
        // "$@", so their paths are never parsed as shell text. && keeps the program from running
        // against the real folder if the mount fails, and exec makes its exit status that of the
        // whole command.
        std::vector<std::string> args = {
            "--mount", "--propagation",
            "private", "/bin/sh",
            "-c",      "/bin/mount --bind \"$0\" /etc/tune-shelver && exec \"$@\"",
            folder_,   options.binary};
        args.insert(args.end(), options.args.begin(), options.args.end());
        // Replaced only now, after the list above has taken the program's path from it.
        options.binary = "/usr/bin/unshare";
        options.args = std::move(args);
        return options;
    }

    // The shell text in seen() spells the same path out, so the two have to change together.
    static constexpr const char* kDir = "/etc/tune-shelver";

  private:
    std::string folder_;
    // True only if mkdir succeeded in the constructor; a folder that was already there is left
    // alone.
    bool createdDir_ = false;
};

TEST_F(SettingsFilesRun, TheSystemFileIsReadLastOfAll) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting over /etc/tune-shelver needs root";
    // Being root is not enough in some containers, so the same kind of namespace is tried once
    // with a command that does nothing.
    if (::system("unshare --mount --propagation private true 2>/dev/null") != 0) {
        GTEST_SKIP() << "no mount namespace may be made here";
    }
    // Declared before the runs, so that the mount point exists for both and is taken away only
    // when the test ends.
    const SystemSettingsView view(tmp / "etc");
    const std::string etcJournal = tmp / "etc-journal";
    // One optional setting only. The user's file lacks it at first, so a journal written here
    // proves that the system file was read.
    writeFile(view.file(), "LIBRARY_JOURNAL=" + etcJournal + "\n");
    // Does what run() does, but passes the options through the view before starting.
    const auto runSeeing = [&](const Env& env) {
        RunOptions options;
        options.args = {download};
        options.env = env;
        options.cwd = work;
        options.binary = program;
        return runTuneShelver(view.seen(options));
    };
    const Env env = {{"XDG_CONFIG_HOME", tmp / "xdg"}};
    writeFile(tmp / "xdg/tune-shelver/tune-shelver.env", settingsText("from-xdg"));
    makeDownload();
    RunResult r = runSeeing(env);
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_NE(testing::readFile(etcJournal).find(download), std::string::npos);

    testing::removeTree(tmp / "downloads");
    makeDownload();
    // Now both files name a journal and the user's must win. The new root from-xdg2 marks this
    // run, since etc-journal still holds the record of the first.
    writeFile(tmp / "xdg/tune-shelver/tune-shelver.env",
              settingsText("from-xdg2") + "LIBRARY_JOURNAL=" + tmp / "user-journal" + "\n");
    r = runSeeing(env);
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_NE(testing::readFile(tmp / "user-journal").find("from-xdg2"), std::string::npos);
    // The system file's journal has gained nothing from the second run.
    EXPECT_EQ(testing::readFile(etcJournal).find("from-xdg2"), std::string::npos);
}

}  // namespace
}  // namespace shelver
