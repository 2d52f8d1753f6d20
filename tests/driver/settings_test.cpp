// The settings table and the one settings value read from the environment.
#include "driver/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "driver/options.h"

namespace shelver::driver {
namespace {

// Follows a setting from its text in the environment to its field, then checks that the
// documentation lists the same settings. Mode parsing is tested alone first, since a later test
// uses parseOctalMode for its expected values. The fixture then sets variables and calls
// readSettings, which can end in three ways: an error of its own, settings whose check holds an
// error, or settings whose check passes. The last tests walk settingsTable and the help text, so a
// setting added to the table must be added to each listing too.
TEST(Settings, OctalModesFromZeroTo07777) {
    struct Row {
        std::string text;
        std::optional<mode_t> mode;
    };
    // The value sets the limit, not the number of digits: 24 digits that come to 0664 pass, while
    // 10000, one past 07777, does not. Nothing but octal digits is taken, so signs, spaces, a
    // final newline and the 0o and 0x prefixes are refused. In the last row an octal escape ends
    // after three digits, so the four bytes are 6, 6, NUL and 4, and parsing must not stop at the
    // NUL.
    const Row rows[] = {
        {"0", 0},
        {"775", 0775},
        {"0775", 0775},
        {"07777", 07777},
        {"7777", 07777},
        {"000000000000000000000664", 0664},
        {"10000", std::nullopt},
        {"77777777777777777777777", std::nullopt},
        {"", std::nullopt},
        {"8", std::nullopt},
        {"0o664", std::nullopt},
        {"0x1b4", std::nullopt},
        {"+664", std::nullopt},
        {"-0", std::nullopt},
        {" 664", std::nullopt},
        {"664\n", std::nullopt},
        {std::string("66\0004", 4), std::nullopt},
    };
    for (const Row& row : rows) {
        // The brackets make an empty text or a leading space visible in a failure.
        SCOPED_TRACE("[" + row.text + "]");
        EXPECT_EQ(parseOctalMode(row.text), row.mode);
    }
}

using Vars = std::vector<std::pair<std::string, std::string>>;

// Sets the table's variables for one test and clears them after.
class SettingsFromEnvironment : public ::testing::Test {
  protected:
    // Clearing before as well as after keeps out values set in the shell that started the tests.
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // Goes by the settings table, so a setting added there is cleared without a change here.
    static void clear() {
        for (const SettingSpec& spec : settingsTable()) ::unsetenv(std::string(spec.name).c_str());
    }
    // Starts from nothing each time, so a test may call it repeatedly without values left from the
    // call before. An empty value is set as empty, which is not the same as leaving the variable
    // unset.
    static void set(const Vars& vars) {
        clear();
        for (const auto& [name, value] : vars) ::setenv(name.c_str(), value.c_str(), 1);
    }
    // These four alone let both the set-up and the check pass, so a row below needs to name only
    // what it changes.
    static Vars required() {
        return {{"LIBRARY_ROOT", "/music"},
                {"LIBRARY_FILETEMPLATE_PATH", "{{.Album}}"},
                {"LIBRARY_FILETEMPLATE_FILE", "{{.Title}}"},
                {"LIBRARY_NOTAGS_ROOT", "/holding"}};
    }
    // A name in more replaces the pair of that name in vars, so the result holds one value for
    // each overridden name.
    static Vars with(Vars vars, const Vars& more) {
        for (const auto& [name, value] : more) {
            std::erase_if(vars, [&](const auto& v) { return v.first == name; });
            vars.emplace_back(name, value);
        }
        return vars;
    }
};

// The values all differ, so two settings landing in each other's fields would show.
TEST_F(SettingsFromEnvironment, EveryValueLandsInItsField) {
    set(with(required(), {{"LIBRARY_DUPLICATES_ROOT", "/dupes"},
                          {"FILENAME_LIMIT", "200"},
                          {"LIBRARY_DIR_MODE", "2775"},
                          {"LIBRARY_FILE_MODE", "0"},
                          {"LIBRARY_JOURNAL", "/var/log/j"},
                          {"LIBRARY_ON_FILED", "/bin/true"}}));
    const auto read = readSettings();
    ASSERT_TRUE(read) << read.error().message;
    // Both results must hold: read says that the driver can go on, check that a download can be
    // filed with these settings.
    ASSERT_TRUE(read->check) << read->check.error().message;
    const sorting::Settings& s = read->settings;
    EXPECT_EQ(s.libraryRoot, "/music");
    EXPECT_EQ(s.pathTemplate, "{{.Album}}");
    EXPECT_EQ(s.fileTemplate, "{{.Title}}");
    EXPECT_EQ(s.notagsRoot, "/holding");
    EXPECT_EQ(s.duplicatesRoot, "/dupes");
    EXPECT_EQ(s.filenameLimit, 200);
    EXPECT_EQ(s.modes.directory, mode_t{02775});
    // Mode 0 is a value that was given, distinct from the nullopt of an unset mode.
    EXPECT_EQ(s.modes.file, mode_t{0});
    EXPECT_EQ(s.journal, "/var/log/j");
    EXPECT_EQ(s.onFiled, "/bin/true");
}

TEST_F(SettingsFromEnvironment, UnsetAndEmptyOptionalSettingsLeaveTheDefaults) {
    // Empty counts as unset for these three only. An empty FILENAME_LIMIT or LIBRARY_DIR_MODE is
    // refused, as the rows of the next test show.
    for (const Vars& extra : {Vars{}, Vars{{"LIBRARY_DUPLICATES_ROOT", ""},
                                           {"LIBRARY_JOURNAL", ""},
                                           {"LIBRARY_ON_FILED", ""}}}) {
        SCOPED_TRACE(extra.empty() ? "unset" : "empty");
        set(with(required(), extra));
        const auto read = readSettings();
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_TRUE(read->check);
        const sorting::Settings& s = read->settings;
        EXPECT_EQ(s.duplicatesRoot, std::nullopt);
        EXPECT_EQ(s.filenameLimit, 255);
        EXPECT_EQ(s.modes.directory, std::nullopt);
        EXPECT_EQ(s.modes.file, std::nullopt);
        EXPECT_EQ(s.journal, std::nullopt);
        EXPECT_EQ(s.onFiled, std::nullopt);
    }
}

// Each failure is one of two kinds: the driver's own settings end the set-up; the
// others are each download's own failure, so the set-up goes on.
TEST_F(SettingsFromEnvironment, RefusedValuesAndWhereTheyAreReported) {
    // This message leaves the value out, unlike the others that quote it. It also comes before the
    // value is parsed: 0775 with a carriage return gets this text and not "not an octal mode".
    const std::string cr =
        ": the value ends in a carriage return (a file with Windows line "
        "endings?)";
    struct Row {
        Vars vars;
        std::string setupError;     // empty: the set-up passes
        std::string downloadError;  // empty: the check passes
    };
    // A tilde is not expanded, so ~/Music counts as relative. In the last row the file mode is set
    // before the directory mode, yet the directory mode is reported: the table's order counts, not
    // the order of setting.
    const Row rows[] = {
        {{}, "", ""},
        {{{"LIBRARY_ROOT", ""}}, "", "missing LIBRARY_ROOT"},
        {{{"LIBRARY_FILETEMPLATE_FILE", ""}}, "", "missing LIBRARY_FILETEMPLATE_FILE"},
        {{{"LIBRARY_FILETEMPLATE_PATH", ""}}, "", "missing LIBRARY_FILETEMPLATE_PATH"},
        {{{"LIBRARY_ROOT", "music"}}, "", "LIBRARY_ROOT must be an absolute path: music"},
        {{{"LIBRARY_ROOT", "~/Music"}}, "", "LIBRARY_ROOT must be an absolute path: ~/Music"},
        {{{"LIBRARY_NOTAGS_ROOT", "./holding"}},
         "",
         "LIBRARY_NOTAGS_ROOT must be an absolute path: ./holding"},
        {{{"LIBRARY_DUPLICATES_ROOT", "dupes"}},
         "",
         "LIBRARY_DUPLICATES_ROOT must be an absolute path: dupes"},
        {{{"LIBRARY_ROOT", "/music\r"}}, "", "LIBRARY_ROOT" + cr},
        {{{"LIBRARY_FILETEMPLATE_FILE", "{{.Title}}\r"}}, "", "LIBRARY_FILETEMPLATE_FILE" + cr},
        {{{"FILENAME_LIMIT", "12x"}}, "", "unable to parse FILENAME_LIMIT: 12x"},
        {{{"FILENAME_LIMIT", ""}}, "", "unable to parse FILENAME_LIMIT: "},
        // The first failure in the table's order is the one reported.
        {{{"LIBRARY_ROOT", "lib"}, {"LIBRARY_NOTAGS_ROOT", ""}},
         "",
         "LIBRARY_ROOT must be an absolute path: lib"},
        {{{"LIBRARY_DIR_MODE", "rwx"}}, "LIBRARY_DIR_MODE: not an octal mode: rwx", ""},
        {{{"LIBRARY_DIR_MODE", ""}}, "LIBRARY_DIR_MODE: not an octal mode: ", ""},
        {{{"LIBRARY_DIR_MODE", "0775\r"}}, "LIBRARY_DIR_MODE" + cr, ""},
        {{{"LIBRARY_FILE_MODE", "u=rw"}}, "LIBRARY_FILE_MODE: not an octal mode: u=rw", ""},
        {{{"LIBRARY_JOURNAL", "/var/log/j\r"}}, "LIBRARY_JOURNAL" + cr, ""},
        {{{"LIBRARY_ON_FILED", "/bin/true\r"}}, "LIBRARY_ON_FILED" + cr, ""},
        // A set-up failure comes first, whatever else fails.
        {{{"LIBRARY_ROOT", ""}, {"LIBRARY_FILE_MODE", "9"}, {"LIBRARY_DIR_MODE", "9"}},
         "LIBRARY_DIR_MODE: not an octal mode: 9",
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.vars));
        set(with(required(), row.vars));
        const auto read = readSettings();
        // A failed set-up holds no settings, so the row ends here, before read->check is touched.
        if (!row.setupError.empty()) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().message, row.setupError);
            continue;
        }
        ASSERT_TRUE(read) << read.error().message;
        if (row.downloadError.empty()) {
            EXPECT_TRUE(read->check) << read->check.error().message;
        } else {
            ASSERT_FALSE(read->check);
            EXPECT_EQ(read->check.error().message, row.downloadError);
        }
    }
}

// A placed file with a set-id bit would run as root; directories may carry set-group-ID
// (new folders keep the library's group) and sticky.
TEST_F(SettingsFromEnvironment, SetIdAndStickyBitsAreForDirectoriesOnly) {
    // Each mode has at least one bit above 0777: 02775 has 02000 and 01644 has 01000.
    for (const char* mode : {"04755", "02775", "01644", "06755", "7777", "4000"}) {
        SCOPED_TRACE(mode);
        set(with(required(), {{"LIBRARY_FILE_MODE", mode}}));
        auto read = readSettings();
        ASSERT_FALSE(read);
        // The message quotes the mode as it was typed, with or without its leading zero.
        EXPECT_EQ(read.error().message,
                  std::string("LIBRARY_FILE_MODE: set-id and sticky bits are not allowed for "
                              "files: ") +
                      mode);
        set(with(required(), {{"LIBRARY_DIR_MODE", mode}}));
        read = readSettings();
        ASSERT_TRUE(read) << read.error().message;
        // set has dropped the file mode by now, so the directory mode is read on its own, and the
        // same bits must come through whole.
        EXPECT_EQ(read->settings.modes.directory, parseOctalMode(mode));
    }
}

// A file that cannot be opened gives an empty string, not an error, so callers must check for
// that.
std::string sourceFile(const std::string& rel) {
    std::ifstream in(std::string(SHELVER_SOURCE_DIR) + "/" + rel);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each place a user looks for a setting has every one: the README's table, the manual
// page's ENVIRONMENT entries, the commented examples of the system's settings file, and
// both programs' --help.
TEST(SettingsTable, EveryPlaceThatListsSettingsListsEachOne) {
    const std::string readme = sourceFile("README.md");
    const std::string manual = sourceFile("man/tune-shelver.1");
    const std::string envFile = sourceFile("packaging/tune-shelver.env");
    // Tells an unreadable file apart from one that lacks a setting; otherwise each name in the
    // table would be reported as missing.
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(manual.empty());
    ASSERT_FALSE(envFile.empty());
    const std::string runHelp = usageText(Program::kRun);
    const std::string previewHelp = usageText(Program::kPreview);
    for (const SettingSpec& spec : settingsTable()) {
        const std::string name(spec.name);
        SCOPED_TRACE(name);
        // The leading newline ties the match to the start of a line, so a mention in running text
        // does not count. The second column must agree with the table: a required setting needs
        // "yes", any other "no".
        EXPECT_NE(readme.find("\n| `" + name + "` | " +
                              (spec.need == Need::kRequired ? "yes" : "no") + " |"),
                  std::string::npos);
        EXPECT_NE(manual.find("\n.TP\n.B " + name + "\n"), std::string::npos);
        EXPECT_NE(envFile.find("\n#" + name + "="), std::string::npos);
        for (const std::string* help : {&runHelp, &previewHelp}) {
            // The space after the name keeps a longer name that begins the same way from matching.
            EXPECT_NE(help->find("\n  " + name + " "), std::string::npos);
        }
    }
}

TEST(SettingsTable, HelpGivesEachSettingItsTextAndDefaultWithinTheWidth) {
    const std::string help = settingsHelp();
    // The inner find gives the end of the first line and the outer one the end of the second, so
    // the first two lines are compared, newlines included. The description starts after 29
    // characters, and its second line is indented to match.
    EXPECT_EQ(help.substr(0, help.find('\n', help.find('\n') + 1) + 1),
              "  LIBRARY_ROOT               the library's root directory, an absolute path\n"
              "                             (required)\n");
    EXPECT_NE(help.find("  FILENAME_LIMIT             longest file name in bytes (default: 255)\n"),
              std::string::npos);
    for (size_t start = 0; start < help.size();) {
        const size_t end = help.find('\n', start);
        // The position of the newline is the end, so the 79 bytes allowed do not count it.
        EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
        start = end + 1;
    }
}

}  // namespace
}  // namespace shelver::driver
