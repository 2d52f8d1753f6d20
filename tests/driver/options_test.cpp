// The driver's command line and its own settings, as pure functions of their words.
#include "driver/options.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "driver/driver_settings.h"

namespace shelver::driver {
namespace {

using Words = std::vector<const char*>;
using Dirs = std::vector<std::string>;

// Checks how command-line words, octal mode texts and environment variables become values or an
// error message. The two table tests call parseOptions() and parseOctalMode() on plain inputs, and
// their rows do not depend on one another. The last two tests go through readDriverSettings(),
// which reads the process-wide environment, so their fixture clears the variables before and after
// each test. Results are checked for success before either the value or error() is read.
TEST(Options, WordsBecomeAnActionTheRecordOutputAndTheDirectories) {
    struct Row {
        Words words;
        std::string error;  // empty: parsed
        Action action;
        RecordOutput records;
        Dirs directories;
    };
    // Order and repeats of directories are kept, and an empty word counts as a directory. After
    // the first `--` the words are all directories, even `--json` or a second `--`. Words are
    // taken from left to right: `--help` before `-x` wins, while `-x` before `--help` is an error,
    // and `--version` before `--help` stays a version request.
    const Row rows[] = {
        {{}, "", Action::kRun, RecordOutput::kNone, {}},
        {{"a", "b", "a"}, "", Action::kRun, RecordOutput::kNone, {"a", "b", "a"}},
        {{"a", "--json", "b"}, "", Action::kRun, RecordOutput::kJson, {"a", "b"}},
        {{"--", "-x", "--json", "--"},
         "",
         Action::kRun,
         RecordOutput::kNone,
         {"-x", "--json", "--"}},
        {{"", "a"}, "", Action::kRun, RecordOutput::kNone, {"", "a"}},
        {{"a", "--help", "-x"}, "", Action::kHelp, RecordOutput::kNone, {"a"}},
        {{"--version", "--help"}, "", Action::kVersion, RecordOutput::kNone, {}},
        {{"a", "-x", "--help"}, "unknown option -x (see --help)", Action::kRun, {}, {}},
        {{"-"}, "unknown option - (see --help)", Action::kRun, {}, {}},
        {{"--json=1"}, "unknown option --json=1 (see --help)", Action::kRun, {}, {}},
        {{"---"}, "unknown option --- (see --help)", Action::kRun, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.words));
        const auto options = parseOptions(row.words);
        // For an error row the other columns are filler and are not compared.
        if (!row.error.empty()) {
            ASSERT_FALSE(options);
            EXPECT_EQ(options.error().message, row.error);
            continue;
        }
        ASSERT_TRUE(options) << options.error().message;
        EXPECT_EQ(options->action, row.action);
        EXPECT_EQ(options->records, row.records);
        EXPECT_EQ(options->directories, row.directories);
    }
}

TEST(DriverSettings, OctalModesFromZeroTo07777) {
    struct Row {
        std::string text;
        std::optional<mode_t> mode;
    };
    // The limit is on the value, not on the number of digits: 0664 behind a long run of zeros
    // passes, while 10000 is octal for 4096, one above 07777 (4095). The last row passes its
    // length explicitly, so the string holds '6', '6', a NUL and '4', and parsing must not stop at
    // the NUL.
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
        // The brackets make leading blanks and trailing line feeds visible in a failure message.
        SCOPED_TRACE("[" + row.text + "]");
        EXPECT_EQ(parseOctalMode(row.text), row.mode);
    }
}

// Sets the driver's variables for one test and clears them after.
class DriverSettingsFromEnvironment : public ::testing::Test {
  protected:
    // Clearing first keeps values from the caller's own environment out of the test.
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        for (const char* name :
             {"LIBRARY_DIR_MODE", "LIBRARY_FILE_MODE", "LIBRARY_JOURNAL", "LIBRARY_ON_FILED"}) {
            ::unsetenv(name);
        }
    }
};

TEST_F(DriverSettingsFromEnvironment, UnsetLeavesEverythingAsBefore) {
    const auto settings = readDriverSettings();
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_EQ(settings->modes.directory, std::nullopt);
    EXPECT_EQ(settings->modes.file, std::nullopt);
    EXPECT_EQ(settings->journal, std::nullopt);
    EXPECT_EQ(settings->onFiled, std::nullopt);
}

TEST_F(DriverSettingsFromEnvironment, ValuesAndTheFirstBadMode) {
    ::setenv("LIBRARY_DIR_MODE", "2775", 1);
    ::setenv("LIBRARY_FILE_MODE", "0", 1);
    ::setenv("LIBRARY_JOURNAL", "", 1);
    ::setenv("LIBRARY_ON_FILED", "/bin/true", 1);
    auto settings = readDriverSettings();
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_EQ(settings->modes.directory, mode_t{02775});
    // Mode 0 is a value that was set, distinct from an unset variable, which gives nullopt.
    EXPECT_EQ(settings->modes.file, mode_t{0});
    // An empty journal value is kept as an empty string, whereas an empty mode further down is an
    // error.
    EXPECT_EQ(settings->journal, "");
    EXPECT_EQ(settings->onFiled, "/bin/true");

    ::setenv("LIBRARY_FILE_MODE", "u=rw", 1);
    settings = readDriverSettings();
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error().message, "LIBRARY_FILE_MODE: not an octal mode: u=rw");
    ::setenv("LIBRARY_DIR_MODE", "", 1);
    settings = readDriverSettings();
    ASSERT_FALSE(settings);
    // Both modes are bad by now, and the directory mode is the one reported, so it is checked
    // before the file mode.
    EXPECT_EQ(settings.error().message, "LIBRARY_DIR_MODE: not an octal mode: ");
}

}  // namespace
}  // namespace shelver::driver
