// Loading .env and tune-shelver.env into this process's environment, on real files.
#include "control/settings_files.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>

#include "base/env.h"
#include "control/settings_parser.h"
#include "fixtures/aliases.h"
#include "fixtures/files.h"

namespace shelver::control {
namespace {

using namespace std::string_literals;

// clearNames unsets just these, so a new test variable belongs in this list. One left set would
// count as part of the environment and beat the files of a later case.
constexpr const char* kNames[] = {"SHELVER_TEST_A", "SHELVER_TEST_B", "SHELVER_TEST_C",
                                  "SHELVER_TEST_D", "SHELVER_TEST_NUL"};

// The size a settings file may have, and the start of a file of that size.
constexpr size_t kLimit = 1024 * 1024;
// The trailing "#" opens a comment, so padding of any length after it changes the file's size but
// not its settings. The head is 18 bytes, which leaves 1048558 bytes of padding for a file of
// exactly kLimit.
constexpr std::string_view kHead = "SHELVER_TEST_A=1\n#";

// Sets or unsets a variable for one scope, then puts back what was there.
class ScopedEnv {
  public:
    // The old value is copied into a string before the environment changes, since setenv or
    // unsetenv may invalidate the pointer that getenv returned. An empty optional unsets the
    // variable, whereas an empty string sets it to nothing; the tests rely on that difference.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = ::getenv(name)) saved_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    // A variable that was unset before is unset again, not left as an empty string. Guards on the
    // same variable may be nested: they are destroyed in reverse order, so each puts back what the
    // one outside it had set.
    ~ScopedEnv() {
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, possibly after other code had changed it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    // Not owned: the name must outlive the guard, as the string literals used here do.
    const char* name_;
    std::optional<std::string> saved_;
};

// Runs each test inside tmp/work, with none of the test variables set, and the user's
// settings file looked for in an empty tmp/config.
class SettingsFiles : public ::testing::Test {
  protected:
    // Must stay declared before config_ and work, as members are initialised in declaration order
    // and both build their paths from it.
    TempDir tmp;
    // The working directory belongs to the whole process and .env is looked up relative to it, so
    // the old one is saved for TearDown. The names are cleared here too, in case the environment
    // the tests were started from already has them.
    void SetUp() override {
        char buf[PATH_MAX];
        ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
        saved_ = buf;
        makeDirs(work);
        ASSERT_EQ(::chdir(work.c_str()), 0);
        clearNames();
    }
    void TearDown() override {
        clearNames();
        ASSERT_EQ(::chdir(saved_.c_str()), 0);
    }
    // Keeps the settings file of whoever runs the tests out of the results. Being a member, it is
    // in force before SetUp runs and is undone after TearDown.
    const ScopedEnv config_{"XDG_CONFIG_HOME", tmp / "config"};
    // The chdir is needed although the path stays the same: the process would otherwise still
    // stand in the removed directory, not in the new one of that name.
    void resetWork() {
        testing::removeTree(work);
        makeDirs(work);
        ASSERT_EQ(::chdir(work.c_str()), 0);
    }
    static void clearNames() {
        for (const char* name : kNames) ::unsetenv(name);
    }

    const std::string work = tmp / "work";

  private:
    std::string saved_;
};

// The directory is whatever precedes the last slash, so "bin/" gives bin. Without a slash, and for
// an empty word, it is the working directory. "../other/tool" starts from tmp/work and so leads to
// tmp/other.
TEST_F(SettingsFiles, SecondFileLiesInTheDirectoryOfTheFirstWordAsGiven) {
    struct Case {
        std::string argv0;
        std::string file;  // where tune-shelver.env must be
    };
    const Case cases[] = {
        {tmp / "abs/bin/tool", tmp / "abs/bin/tune-shelver.env"},
        {"bin/tool", work + "/bin/tune-shelver.env"},
        {"bin/", work + "/bin/tune-shelver.env"},
        {"../other/tool", tmp / "other/tune-shelver.env"},
        {"./tool", work + "/tune-shelver.env"},
        {"tool", work + "/tune-shelver.env"},
        {"", work + "/tune-shelver.env"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("argv0 [" + c.argv0 + "]");
        writeFile(c.file, "SHELVER_TEST_A=found\n");
        const Status status = loadSettingsFiles(c.argv0.c_str());
        ASSERT_TRUE(status) << status.error().message;
        EXPECT_EQ(getEnv("SHELVER_TEST_A"), "found");
        ::unlink(c.file.c_str());
        // The last three rows expect the same file, so both the file and the variable must go
        // between rows. A leftover of either could make the next row pass without its own file
        // being found.
        clearNames();
    }
}

// A null first word drops the program directory altogether, unlike the empty word in the test
// above, which stands for the working directory.
TEST_F(SettingsFiles, WithoutAFirstWordOnlyDotEnvIsRead) {
    writeFile(work + "/.env", "SHELVER_TEST_A=1\n");
    writeFile(work + "/tune-shelver.env", "SHELVER_TEST_B=2\n");
    ASSERT_TRUE(loadSettingsFiles(nullptr));
    EXPECT_EQ(getEnv("SHELVER_TEST_A"), "1");
    EXPECT_EQ(getEnv("SHELVER_TEST_B"), std::nullopt);
}

TEST_F(SettingsFiles, EnvironmentThenDotEnvThenProgramDirectory) {
    // Set but empty still counts as set: neither file may replace this value. It also makes the
    // reference in SHELVER_TEST_C telling, since a lookup in the environment would give "" instead
    // of "dotenv".
    ASSERT_EQ(::setenv("SHELVER_TEST_A", "", 1), 0);
    writeFile(work + "/.env",
              "SHELVER_TEST_A=dotenv\n"
              "SHELVER_TEST_B=dotenv\n"
              // The file's own value, not the environment's.
              "SHELVER_TEST_C=$SHELVER_TEST_A\n");
    // B loses here because .env was applied first, and D gets through because nothing earlier set
    // it.
    writeFile(work + "/bin/tune-shelver.env",
              "SHELVER_TEST_A=second\nSHELVER_TEST_B=second\nSHELVER_TEST_D=second\n");
    const Status status = loadSettingsFiles("bin/tune-shelver");
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(getEnv("SHELVER_TEST_A"), "");
    EXPECT_EQ(getEnv("SHELVER_TEST_B"), "dotenv");
    EXPECT_EQ(getEnv("SHELVER_TEST_C"), "dotenv");
    EXPECT_EQ(getEnv("SHELVER_TEST_D"), "second");
}

TEST_F(SettingsFiles, AFailingSecondFileLeavesTheFirstApplied) {
    writeFile(work + "/.env", "SHELVER_TEST_A=1\n");
    // The first line is valid, yet B must stay unset: a file is parsed to its end before any of
    // its settings is applied.
    writeFile(work + "/tune-shelver.env", "SHELVER_TEST_B=2\nK-EY=3\n");
    const Status status = loadSettingsFiles("tune-shelver");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message,
              "tune-shelver.env:2: unexpected character \"-\" in variable name near \"K-\"");
    EXPECT_EQ(getEnv("SHELVER_TEST_A"), "1");
    EXPECT_EQ(getEnv("SHELVER_TEST_B"), std::nullopt);
}

TEST_F(SettingsFiles, PairsTheSystemRefusesAreSkippedWhole) {
    // The s suffix makes this a std::string of the full length; as a plain C string it would stop
    // at the embedded NUL. The NUL value must not be cut to "a", and "=empty name" and the bare
    // LAST both give the empty name. None of them may stop the line for A from being applied.
    writeFile(work + "/.env",
              "SHELVER_TEST_NUL=\"a\0b\"\n=empty name\nSHELVER_TEST_A=after\nLAST"s);
    const Status status = loadSettingsFiles(nullptr);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(getEnv("SHELVER_TEST_NUL"), std::nullopt);
    EXPECT_EQ(getEnv("SHELVER_TEST_A"), "after");
}

TEST_F(SettingsFiles, PresenceFollowsLinksAndReadErrorsEndTheLoad) {
    struct Case {
        std::string name;
        // A plain function pointer, which takes only lambdas without captures; that is why the
        // directory is passed in as an argument.
        void (*prepare)(const std::string& work);
        std::string argv0;
        std::string message;  // empty: success
        bool applied;         // SHELVER_TEST_A=1 came through
    };
    // A dangling link counts as no file, while a directory in the place of a file is an error. The
    // last row shows that permissions are those of the link's target and are checked before
    // reading: /dev/zero would never reach an end, yet the complaint is about its mode and not its
    // size.
    const Case cases[] = {
        {"no files", [](const std::string&) {}, "tool", "", false},
        {"dangling link",
         [](const std::string& w) { ASSERT_EQ(::symlink("missing", (w + "/.env").c_str()), 0); },
         "tool", "", false},
        {"link to a file",
         [](const std::string& w) {
             writeFile(w + "/real", "SHELVER_TEST_A=1");
             ASSERT_EQ(::symlink("real", (w + "/.env").c_str()), 0);
         },
         "tool", "", true},
        {"directory", [](const std::string& w) { makeDirs(w + "/.env"); }, "tool",
         "read .env: is a directory", false},
        {"second file a directory",
         [](const std::string& w) { makeDirs(w + "/bin/tune-shelver.env"); }, "bin/tool",
         "read bin/tune-shelver.env: is a directory", false},
        {"largest file",
         [](const std::string& w) {
             // Exactly kLimit bytes, the largest size still accepted; the row below adds one byte
             // and is refused.
             writeFile(w + "/.env", std::string(kHead) + std::string(kLimit - kHead.size(), 'x'));
         },
         "tool", "", true},
        {"file too large",
         [](const std::string& w) {
             writeFile(w + "/.env",
                       std::string(kHead) + std::string(kLimit + 1 - kHead.size(), 'x'));
         },
         "tool", "read .env: file too large", false},
        {"endless device",
         [](const std::string& w) { ASSERT_EQ(::symlink("/dev/zero", (w + "/.env").c_str()), 0); },
         "tool", ".env: writable by others (mode 0666); settings not read", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole directory is rebuilt because some rows leave a directory or a link at .env,
        // which the next row could not simply write over.
        resetWork();
        c.prepare(work);
        const Status status = loadSettingsFiles(c.argv0.c_str());
        EXPECT_EQ(status ? "" : status.error().message, c.message);
        EXPECT_EQ(getEnv("SHELVER_TEST_A"),
                  c.applied ? std::optional<std::string>("1") : std::nullopt);
        clearNames();
    }
}

// Only a file that no one but root or the running user can change is read; a refused file
// gives nothing, not even the settings before any mistake.
TEST_F(SettingsFiles, AFileOthersCanChangeIsRefusedWhole) {
    struct Case {
        mode_t mode;
        uid_t owner;
        std::string message;  // empty: read
    };
    const uid_t me = ::geteuid();
    // The owner is judged before the mode, and write access for others before that of the group:
    // 0666 grants both but is reported as writable by others, and with a foreign owner only the
    // uid is named. Reading by group or others is allowed. The 02664 row shows that the message
    // keeps the set-group-ID digit.
    const Case cases[] = {
        {0644, me, ""},
        {0600, me, ""},
        {0640, me, ""},
        {0444, me, ""},
        {0666, me, ".env: writable by others (mode 0666); settings not read"},
        {0646, me, ".env: writable by others (mode 0646); settings not read"},
        {0660, me, ".env: writable by its group (mode 0660); settings not read"},
        {0624, me, ".env: writable by its group (mode 0624); settings not read"},
        {02664, me, ".env: writable by its group (mode 2664); settings not read"},
        {0644, 0, ""},
        {0644, 12345, ".env: owned by uid 12345; settings not read"},
        {0666, 12345, ".env: owned by uid 12345; settings not read"},
    };
    for (const Case& c : cases) {
        // Written through a stream to get the mode in octal; as a plain number 0644 would show up
        // as 420.
        std::ostringstream trace;
        trace << "mode " << std::oct << c.mode << ", uid " << std::dec << c.owner;
        SCOPED_TRACE(trace.str());
        if (c.owner != me && me != 0) continue;  // only root can give a file away
        resetWork();
        writeFile(work + "/.env", "SHELVER_TEST_A=1\n");
        // The owner changes before the mode, because chown may clear the set-group-ID bit that the
        // 02664 row needs. A group of -1 leaves the group as it is. Setting the mode explicitly
        // also makes the result independent of the umask.
        ASSERT_EQ(::chown((work + "/.env").c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chmod((work + "/.env").c_str(), c.mode), 0);
        const Status status = loadSettingsFiles(nullptr);
        EXPECT_EQ(status ? "" : status.error().message, c.message);
        EXPECT_EQ(getEnv("SHELVER_TEST_A"),
                  c.message.empty() ? std::optional<std::string>("1") : std::nullopt);
        clearNames();
    }
}

TEST_F(SettingsFiles, TheUsersFileFollowsXdgConfigHomeElseHome) {
    // An empty optional means unset for the two variables and "no such path" for the file.
    struct Case {
        std::optional<std::string> config, home;
        std::optional<std::string> file;
    };
    // An empty variable counts as unset, and a trailing slash is not doubled. With neither
    // variable usable there is no user's file at all, rather than a path relative to somewhere.
    const Case cases[] = {
        {"/cfg", "/home/u", "/cfg/tune-shelver/tune-shelver.env"},
        {"/cfg/", "/home/u", "/cfg/tune-shelver/tune-shelver.env"},
        {std::nullopt, "/home/u", "/home/u/.config/tune-shelver/tune-shelver.env"},
        {"", "/home/u", "/home/u/.config/tune-shelver/tune-shelver.env"},
        // Relative: it would change with the working directory.
        {"cfg", "/home/u", "/home/u/.config/tune-shelver/tune-shelver.env"},
        {"/cfg", std::nullopt, "/cfg/tune-shelver/tune-shelver.env"},
        {std::nullopt, std::nullopt, std::nullopt},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("XDG_CONFIG_HOME=" + c.config.value_or("(unset)") +
                     " HOME=" + c.home.value_or("(unset)"));
        // Both guards live for one row and then hand back the fixture's values. The expected paths
        // need not exist, as userSettingsFile only works out a name.
        const ScopedEnv config("XDG_CONFIG_HOME", c.config);
        const ScopedEnv home("HOME", c.home);
        EXPECT_EQ(userSettingsFile(), c.file);
    }
}

TEST_F(SettingsFiles, LocationsInTheOrderTheyAreRead) {
    const ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(settingsFileLocations("bin/tool"),
              (std::vector<std::string>{".env", "bin/tune-shelver.env",
                                        "/cfg/tune-shelver/tune-shelver.env",
                                        "/etc/tune-shelver/tune-shelver.env"}));
    EXPECT_EQ(settingsFileLocations(nullptr),
              (std::vector<std::string>{".env", "/cfg/tune-shelver/tune-shelver.env",
                                        "/etc/tune-shelver/tune-shelver.env"}));
    // Shadows the "/cfg" guard above until the test ends. Without a usable variable the user's
    // file drops out of the list instead of leaving an empty entry.
    const ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
    const ScopedEnv noHome("HOME", std::nullopt);
    EXPECT_EQ(settingsFileLocations("tool"),
              (std::vector<std::string>{".env", "tune-shelver.env",
                                        "/etc/tune-shelver/tune-shelver.env"}));
}

// Passing the paths explicitly lets a file under tmp play the part of the one in /etc, so the test
// neither needs nor reads the system's own.
TEST_F(SettingsFiles, TheEnvironmentThenEachFileInTurnWins) {
    // Four files in the order of the real locations; each sets the variables whose
    // letter it lists, with its own number as the value.
    const std::vector<std::string> paths = {work + "/.env", work + "/bin/tune-shelver.env",
                                            tmp / "config/tune-shelver/tune-shelver.env",
                                            tmp / "etc/tune-shelver.env"};
    struct Case {
        std::string name;
        std::vector<std::string> sets;                   // per file: the letters it sets
        std::string lastFileTail;                        // appended to the fourth file
        std::string message;                             // the load's error, or empty
        std::vector<std::optional<std::string>> values;  // A, B, C, D afterwards
    };
    const Case cases[] = {
        {"each file fills what earlier ones left",
         {"A", "AB", "ABC", "ABCD"},
         "",
         "",
         {"env", "2", "3", "4"}},
        {"the system file alone", {"", "", "", "ABCD"}, "", "", {"env", "4", "4", "4"}},
        {"the user's file over the system's",
         {"", "", "BC", "BCD"},
         "",
         "",
         {"env", "3", "3", "4"}},
        {"a missing file in between", {"B", "", "", "BCD"}, "", "", {"env", "1", "4", "4"}},
        {"a syntax error in the last file",
         {"B", "BC", "BCD", "BCD"},
         "K-EY=1\n",
         paths[3] + ":4: unexpected character \"-\" in variable name near \"K-\"",
         {"env", "1", "2", "3"}},
    };
    const char* letters = "ABCD";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearNames();
        // Set after clearNames, so each row starts with A taken by the environment and expects
        // "env" whatever the files say.
        ASSERT_EQ(::setenv("SHELVER_TEST_A", "env", 1), 0);
        for (size_t i = 0; i < paths.size(); ++i) {
            ::unlink(paths[i].c_str());
            // An empty list stands for a missing file, so the old one is removed and nothing is
            // written. The fourth file is written regardless, because it may have to carry
            // lastFileTail.
            if (c.sets[i].empty() && i + 1 < paths.size()) continue;
            std::string text;
            for (const char letter : c.sets[i]) {
                text += std::string("SHELVER_TEST_") + letter + "=" + std::to_string(i + 1) + "\n";
            }
            if (i + 1 == paths.size()) text += c.lastFileTail;
            writeFile(paths[i], text);
        }
        const Status status = loadSettingsFiles(paths);
        EXPECT_EQ(status ? "" : status.error().message, c.message);
        for (size_t i = 0; i < 4; ++i) {
            const std::string name = std::string("SHELVER_TEST_") + letters[i];
            // An empty expectation: the variable stays unset.
            const auto expected = c.values[i] && c.values[i]->empty() ? std::nullopt : c.values[i];
            EXPECT_EQ(getEnv(name), expected) << name;
        }
    }
}

// The file the package installs in /etc: only comments as shipped, and every example
// a valid setting once its "#" is taken away.
TEST(SystemSettingsExample, CommentsOnlyAndEachExampleParses) {
    const std::string text = testing::readFile(SHELVER_SOURCE_DIR "/packaging/tune-shelver.env");
    auto table = parseSettings(text, "tune-shelver.env");
    ASSERT_TRUE(table) << table.error().message;
    // The parser yields no entry for comments and blank lines, so an empty table means that the
    // shipped file sets nothing.
    EXPECT_TRUE(table->empty());
    std::string uncommented;
    std::vector<std::string> names;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t eq = line.find('=');
        // Examples are told from prose by having no blank after the "#" and by their first letter.
        // A setting that starts with another letter needs its own condition here.
        if (line.starts_with("#L") || line.starts_with("#F")) {
            uncommented += line.substr(1) + "\n";
            // eq counts the "#" as well, so the name is eq - 1 characters long: in
            // "#FILENAME_LIMIT=" the separator is at index 15 and the name has 14 characters.
            names.push_back(line.substr(1, eq - 1));
        }
    }
    table = parseSettings(uncommented, "uncommented");
    ASSERT_TRUE(table) << table.error().message;
    std::vector<std::string> parsed;
    for (const Setting& setting : *table) parsed.push_back(setting.name);
    // A name given twice would fail here, because the parser replaces the earlier value in place
    // and its table would be shorter than names.
    EXPECT_EQ(parsed, names);
    // The order counts as well as the names, so adding, removing or moving an example in the
    // packaged file means changing this list.
    EXPECT_EQ(parsed,
              (std::vector<std::string>{
                  "LIBRARY_ROOT", "LIBRARY_NOTAGS_ROOT", "LIBRARY_DUPLICATES_ROOT",
                  "LIBRARY_FILETEMPLATE_PATH", "LIBRARY_FILETEMPLATE_FILE", "FILENAME_LIMIT",
                  "LIBRARY_DIR_MODE", "LIBRARY_FILE_MODE", "LIBRARY_JOURNAL", "LIBRARY_ON_FILED"}));
}

}  // namespace
}  // namespace shelver::control
