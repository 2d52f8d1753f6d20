// The command line through the built binary: options before any setting, several
// downloads in one call, and the modes of what the moves create.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fixtures/aliases.h"
#include "fixtures/id3_builder.h"
#include "fixtures/mount.h"
#include "library_run.h"

namespace shelver {
namespace {

// Uses lstat, so a link would report its own bits, not its target's. The mask 07777 keeps setuid,
// setgid and sticky beside the permission bits, which the 02770 case relies on. A failed lstat is
// recorded but does not end the test: st starts zeroed, so 0 comes back, the very mode the
// "nothing at all" row expects. The EXPECT is what tells a missing path from a mode of 0.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Restores the umask the test started with.
class ScopedUmask {
  public:
    // umask() sets the new mask and returns the old one in a single call. The mask belongs to the
    // whole process and is inherited by child processes, so it reaches the binary under test as
    // well as files the test itself writes while the object lives.
    explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(saved_); }
    // A copy would put the saved mask back a second time, whenever it went out of scope.
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t saved_;
};

class CommandLine : public testing::LibraryRun {
  protected:
    // Writes a tagged track and a cover into `dir`, a path below tmp. With the fixture's templates
    // the track ends up as Bjork/Vespertine/1 Hidden.mp3 and the cover beside it. Both start as
    // 0600, a mode none of the LIBRARY_FILE_MODE values below ask for, so bits set by the run can
    // be told from bits a file brought along.
    void taggedDownload(const std::string& dir) const {
        writeFile(
            tmp / (dir + "/a.mp3"),
            testing::mp3WithValues(3, testing::asciiAlbumTrack("Hidden", 1, "Vespertine"), 64),
            0600);
        writeFile(tmp / (dir + "/cover.jpg"), "jpeg", 0600);
    }
};

TEST_F(CommandLine, OptionsAnswerBeforeSettingsFilesAndTheEvent) {
    // A settings file that cannot be read and an event that cannot be decoded: an
    // option that answers by itself never gets to either.
    writeFile(tmp / ".env", "K-EY=1\n");
    // This is the whole environment: no library settings either, so a row with status 0 proves the
    // option needed none.
    const Env env = {{"SLSKD_SCRIPT_DATA", "{"}};
    const std::string settingsError =
        "ERROR: .env:1: unexpected character \"-\" in variable name near \"K-\"";
    struct Row {
        Lines args;
        int status;
        Lines messages;
        std::string out;  // the whole standard output, or its first line for --help
    };
    const std::string usage = "Usage: tune-shelver [--json] [--quiet] [--] DIR...";
    // Options are taken after a directory too, as "dl --help" shows. The first option that answers
    // ends the parse: "--version --bogus" prints the version and exits 0, though --bogus alone
    // would be unknown. A wrong command line gives 2, a settings error 1.
    const Row rows[] = {
        {{"--version"}, 0, {}, "tune-shelver 0.1.0\n"},
        {{"--help"}, 0, {}, usage},
        {{"dl", "--help"}, 0, {}, usage},
        {{"--version", "--bogus"}, 0, {}, "tune-shelver 0.1.0\n"},
        {{"-x"}, 2, {"ERROR: unknown option -x (see --help)"}, ""},
        {{"dl", "--jsn"}, 2, {"ERROR: unknown option --jsn (see --help)"}, ""},
        {{"-h"}, 0, {}, usage},
        // "-" is a directory's name, so the run goes on to the settings.
        {{"-"}, 1, {settingsError}, ""},
        // After "--" every word is a directory, so the run goes on to the settings.
        {{"--", "--help"}, 1, {settingsError}, ""},
        {{"--json"}, 1, {settingsError}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.args));
        const RunResult r = run(row.args, env);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.logMessages, row.messages);
        if (row.out == usage) {
            EXPECT_EQ(r.stdoutText.substr(0, r.stdoutText.find('\n')), usage);
        } else {
            EXPECT_EQ(r.stdoutText, row.out);
        }
    }
    // Neither an answer nor an error leaves anything behind in the working directory.
    EXPECT_EQ(listTree(tmp.path()), Lines{".env"});
}

TEST_F(CommandLine, HelpNamesEverySettingAndFile) {
    const RunResult r = run({"--help"}, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.stderrText, "");
    // Each part is searched for by itself, so the order and layout of the help text are free to
    // change, but the wording of these parts is not.
    for (const char* part : {"LIBRARY_ROOT",
                             "LIBRARY_FILETEMPLATE_PATH",
                             "LIBRARY_FILETEMPLATE_FILE",
                             "LIBRARY_NOTAGS_ROOT",
                             "LIBRARY_DUPLICATES_ROOT",
                             "FILENAME_LIMIT",
                             "LIBRARY_DIR_MODE",
                             "LIBRARY_FILE_MODE",
                             "LIBRARY_JOURNAL",
                             "LIBRARY_ON_FILED",
                             ".env in the working directory",
                             "tune-shelver.env beside this program",
                             "$XDG_CONFIG_HOME/tune-shelver/tune-shelver.env",
                             "/etc/tune-shelver/tune-shelver.env",
                             "Exit status: 0",
                             "2 for a wrong command line",
                             "--quiet",
                             "--settings",
                             "tune-shelver --settings",
                             "tune-shelver-preview ~/Downloads/Homogenic",
                             "tune-shelver(1)"}) {
        EXPECT_NE(r.stdoutText.find(part), std::string::npos) << part;
    }
}

TEST_F(CommandLine, DoubleDashLetsADirectoryBeginWithADash) {
    writeFile(tmp / "-x/notes.txt", "n");
    const RunResult r = run({"--", "-x"}, settings(tmp / "lib"));
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(r.logMessages, (Lines{"no tags found, moving to notags folder",
                                    "moving \"-x\" => \"" + tmp / "untagged/-x" + "\""}));
    EXPECT_EQ(listTree(tmp / "untagged"), (Lines{"-x/", "-x/notes.txt"}));
}

TEST_F(CommandLine, EachDownloadIsItsOwnRunAndAFailureDoesNotStopTheNext) {
    taggedDownload("dl/First");
    writeFile(tmp / "dl/Second/notes.txt", "new");
    writeFile(tmp / "untagged/Second/notes.txt", "old");
    writeFile(tmp / "dl/Third/notes.txt", "third");
    const RunResult r = run({"dl/First", "dl/Second", "dl/Third"}, settings(tmp / "lib"));
    EXPECT_EQ(r.status, 1);
    // The log names a source as it was given, relative to tmp, but a destination by its full path.
    const std::string album = tmp / "lib/Bjork/Vespertine/";
    EXPECT_EQ(r.logMessages,
              (Lines{"found tags, moving based on tags",
                     "moving \"dl/First/a.mp3\" => \"" + album + "1 Hidden.mp3\"",
                     "moving \"dl/First/cover.jpg\" => \"" + album + "cover.jpg\"",
                     "no tags found, moving to notags folder",
                     "ERROR: dl/Second: file already exists: " + tmp / "untagged/Second",
                     "no tags found, moving to notags folder",
                     "moving \"dl/Third\" => \"" + tmp / "untagged/Third" + "\"",
                     "filed 1, handed off 1, failed 1"}));
    // First and Third are gone with their folders; the failed one stays complete at its source,
    // ready for another call.
    EXPECT_EQ(listTree(tmp / "dl"), (Lines{"Second/", "Second/notes.txt"}));
    EXPECT_EQ(listTree(tmp / "lib"),
              (Lines{"Bjork/", "Bjork/Vespertine/", "Bjork/Vespertine/1 Hidden.mp3",
                     "Bjork/Vespertine/cover.jpg"}));
    EXPECT_EQ(listTree(tmp / "untagged"),
              (Lines{"Second/", "Second/notes.txt", "Third/", "Third/notes.txt"}));
    // The tree would look the same had the file been replaced, so only its content shows that the
    // older one was kept.
    EXPECT_EQ(testing::readFile(tmp / "untagged/Second/notes.txt"), "old");
}

TEST_F(CommandLine, SeveralDownloadsThatAllSucceedExitZero) {
    writeFile(tmp / "dl/A/x.txt", "a");
    writeFile(tmp / "dl/B/y.txt", "b");
    const RunResult r = run({"dl/A", "dl/B"}, settings(tmp / "lib"));
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(listTree(tmp / "untagged"), (Lines{"A/", "A/x.txt", "B/", "B/y.txt"}));
}

TEST_F(CommandLine, ModesThatDoNotParseStopTheCallBeforeAnythingMoves) {
    writeFile(tmp / "dl/A/x.txt", "a");
    struct Row {
        std::string name;
        std::string value;
    };
    // The largest mode accepted is 07777, so "10000" is one too many. Blanks and signs are listed
    // because the usual number parsers of the C library let a leading one pass, and the last value
    // does not fit in 64 bits.
    const Row rows[] = {
        {"LIBRARY_DIR_MODE", ""},      {"LIBRARY_DIR_MODE", "8"},
        {"LIBRARY_DIR_MODE", "0o775"}, {"LIBRARY_DIR_MODE", "0x1ff"},
        {"LIBRARY_DIR_MODE", "10000"}, {"LIBRARY_DIR_MODE", " 775"},
        {"LIBRARY_DIR_MODE", "775 "},  {"LIBRARY_DIR_MODE", "-1"},
        {"LIBRARY_DIR_MODE", "+775"},  {"LIBRARY_FILE_MODE", "rw-r--r--"},
        {"LIBRARY_FILE_MODE", "٧٧٥"},  {"LIBRARY_FILE_MODE", "077777777777777777777664"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name + "=[" + row.value + "]");
        Env env = settings(tmp / "lib");
        env.emplace_back(row.name, row.value);
        // Two directories: an error of the call names no directory.
        const RunResult r = run({"dl/A", "dl/A"}, env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.logMessages, Lines{"ERROR: " + row.name + ": not an octal mode: " + row.value});
        EXPECT_EQ(listTree(tmp / "dl"), (Lines{"A/", "A/x.txt"}));
    }
    // The directory mode is checked first, and both before the other settings.
    const RunResult r = run({"dl/A"}, {{"LIBRARY_FILE_MODE", "9"}, {"LIBRARY_DIR_MODE", "9"}});
    // The file mode comes first in this environment, so the order of the variables is not what
    // picks the message.
    EXPECT_EQ(r.logMessages, Lines{"ERROR: LIBRARY_DIR_MODE: not an octal mode: 9"});
}

// The modes take effect in the guarded move; these runs check them end to end.
TEST_F(CommandLine, ModesGiveTheExactBitsWhateverTheUmask) {
    struct Row {
        std::string name;
        mode_t dirMode, fileMode;
    };
    const Row rows[] = {
        {"group-writable", 0775, 0664},
        {"setgid directories", 02770, 0660},
        {"nothing at all", 0, 0},
    };
    // Under this mask a plain mkdir with 0775 would give 0775 & ~077 = 0700, so the expected bits
    // cannot come from the creating call alone.
    const ScopedUmask mask(077);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Leftovers of the previous row would collide with the same file names, and its
        // directories would keep that row's bits.
        testing::removeTree(tmp / "lib");
        testing::removeTree(tmp / "untagged");
        testing::makeDirs(tmp / "lib");
        ::chmod((tmp / "lib").c_str(), 0700);
        taggedDownload("dl/Album");
        writeFile(tmp / "dl/Bare/notes.txt", "n");
        Env env = settings(tmp / "lib");
        char dirText[16], fileText[16];
        // The two formats feed the parser both spellings: 0775 becomes "0775" and 02770 "2770",
        // while 0664 becomes "664" with no leading zero. For the zero row they give "0000" and
        // "0".
        std::snprintf(dirText, sizeof dirText, "%04o", row.dirMode);
        std::snprintf(fileText, sizeof fileText, "%o", row.fileMode);
        env.emplace_back("LIBRARY_DIR_MODE", dirText);
        env.emplace_back("LIBRARY_FILE_MODE", fileText);
        const RunResult r = run({"dl/Album", "dl/Bare"}, env);
        EXPECT_EQ(r.status, 0) << r.stderrText;
        // An existing directory is never changed.
        EXPECT_EQ(modeOf(tmp / "lib"), 0700u);
        EXPECT_EQ(modeOf(tmp / "lib/Bjork"), row.dirMode);
        EXPECT_EQ(modeOf(tmp / "lib/Bjork/Vespertine"), row.dirMode);
        EXPECT_EQ(modeOf(tmp / "lib/Bjork/Vespertine/1 Hidden.mp3"), row.fileMode);
        EXPECT_EQ(modeOf(tmp / "lib/Bjork/Vespertine/cover.jpg"), row.fileMode);
        // The hand-off's root is created by the move too.
        EXPECT_EQ(modeOf(tmp / "untagged"), row.dirMode);
    }
}

TEST_F(CommandLine, ModesHoldForFilesCopiedAcrossFileSystems) {
    // A rename cannot cross file systems, so the files are created anew in the library and their
    // bits have to be set on the copies.
    const testing::TmpfsMount mount;
    if (!mount.ok()) GTEST_SKIP() << "no second file system: " << mount.reason();
    const ScopedUmask mask(077);
    taggedDownload("dl/Album");
    Env env = settings(mount.path() + "/lib");
    env.emplace_back("LIBRARY_DIR_MODE", "0775");
    env.emplace_back("LIBRARY_FILE_MODE", "0664");
    const RunResult r = run({"dl/Album"}, env);
    EXPECT_EQ(r.status, 0) << r.stderrText;
    const std::string album = mount.path() + "/lib/Bjork/Vespertine";
    // Here the library's root does not exist before the run, so it gets the directory mode as
    // well.
    EXPECT_EQ(modeOf(mount.path() + "/lib"), 0775u);
    EXPECT_EQ(modeOf(album), 0775u);
    EXPECT_EQ(modeOf(album + "/1 Hidden.mp3"), 0664u);
    EXPECT_EQ(modeOf(album + "/cover.jpg"), 0664u);
}

TEST_F(CommandLine, WithoutModesTheUmaskDecidesAsBefore) {
    const ScopedUmask mask(027);
    taggedDownload("dl/Album");
    const RunResult r = run({"dl/Album"}, settings(tmp / "lib"));
    EXPECT_EQ(r.status, 0) << r.stderrText;
    // 0777 & ~027 = 0750.
    EXPECT_EQ(modeOf(tmp / "lib/Bjork"), 0750u);
    // A renamed file keeps its own bits.
    EXPECT_EQ(modeOf(tmp / "lib/Bjork/Vespertine/1 Hidden.mp3"), 0600u);
}

}  // namespace
}  // namespace shelver
