// The command line of both programs, as a pure function of its words.
#include "driver/options.h"

#include <gtest/gtest.h>

namespace shelver::driver {
namespace {

using Words = std::vector<const char*>;
using Operands = std::vector<std::string>;

// Runs parseOptions over tables of words and compares the outcome with the expected action, record
// output and operands, or with the exact error text. Each row names its program, since the run and
// the preview share most words but differ in --tags, --quiet and the need for an operand. The
// words are passed without a program name in front. A second test covers the progress setting,
// which the table leaves out.
TEST(Options, WordsBecomeAnActionTheRecordOutputAndTheOperands) {
    struct Row {
        Program program;
        Words words;
        std::string error;  // empty: parsed
        Action action;
        RecordOutput records;
        Operands operands;
    };
    constexpr Program kRun = Program::kRun;
    constexpr Program kPreview = Program::kPreview;
    // Words are read from left to right, and the first --help or --version ends the reading: "a
    // --help -x" is help with operand a, while "a -x --help" fails at -x. After the first "--"
    // each word is an operand, a second "--" included. A lone "-" and an empty word are operands
    // too, and repeated operands are kept in order.
    const Row rows[] = {
        {kRun, {}, "", Action::kRun, RecordOutput::kNone, {}},
        {kRun, {"a", "b", "a"}, "", Action::kRun, RecordOutput::kNone, {"a", "b", "a"}},
        {kRun, {"a", "--json", "b"}, "", Action::kRun, RecordOutput::kJson, {"a", "b"}},
        {kRun,
         {"--", "-x", "--json", "--"},
         "",
         Action::kRun,
         RecordOutput::kNone,
         {"-x", "--json", "--"}},
        {kRun, {"", "a"}, "", Action::kRun, RecordOutput::kNone, {"", "a"}},
        {kRun, {"a", "--help", "-x"}, "", Action::kHelp, RecordOutput::kNone, {"a"}},
        {kRun, {"-h"}, "", Action::kHelp, RecordOutput::kNone, {}},
        {kRun, {"--version", "--help"}, "", Action::kVersion, RecordOutput::kNone, {}},
        {kRun, {"-", "--", "-h"}, "", Action::kRun, RecordOutput::kNone, {"-", "-h"}},
        {kRun, {"a", "-x", "--help"}, "unknown option -x (see --help)", Action::kRun, {}, {}},
        {kRun, {"--tags", "a"}, "unknown option --tags (see --help)", Action::kRun, {}, {}},
        {kRun, {"--json=1"}, "unknown option --json=1 (see --help)", Action::kRun, {}, {}},
        {kRun, {"---"}, "unknown option --- (see --help)", Action::kRun, {}, {}},
        {kRun, {"--settings"}, "", Action::kSettings, RecordOutput::kNone, {}},
        {kRun,
         {"--settings", "dl"},
         "--settings takes no DIR: it checks the settings alone (see --help)",
         Action::kRun,
         {},
         {}},
        // The preview reads the same words the same way, and has --tags and a need of operands.
        {kPreview, {"-"}, "", Action::kRun, RecordOutput::kNone, {"-"}},
        {kPreview, {"-h", "-x"}, "", Action::kHelp, RecordOutput::kNone, {}},
        {kPreview, {"--json", "--", "--json"}, "", Action::kRun, RecordOutput::kJson, {"--json"}},
        {kPreview, {"--tags", "f", "g"}, "", Action::kTags, RecordOutput::kNone, {"f", "g"}},
        {kPreview,
         {},
         "no directory given: the preview takes DIR only (see --help)",
         Action::kRun,
         {},
         {}},
        {kPreview, {"--tags"}, "--tags needs at least one FILE (see --help)", Action::kRun, {}, {}},
        {kPreview, {"--dry", "a"}, "unknown option --dry (see --help)", Action::kRun, {}, {}},
        {kPreview, {"--settings"}, "", Action::kSettings, RecordOutput::kNone, {}},
        {kPreview, {"--quiet", "a"}, "unknown option --quiet (see --help)", Action::kRun, {}, {}},
    };
    for (const Row& row : rows) {
        // The rows carry no names, so the program and its words identify a failing one.
        SCOPED_TRACE((row.program == kRun ? "run " : "preview ") +
                     ::testing::PrintToString(row.words));
        const auto options = parseOptions(row.program, row.words);
        // A row with an error text ends here: there are no options to look at, and the row's
        // remaining fields are mere placeholders.
        if (!row.error.empty()) {
            ASSERT_FALSE(options);
            EXPECT_EQ(options.error().message, row.error);
            continue;
        }
        ASSERT_TRUE(options) << options.error().message;
        EXPECT_EQ(options->action, row.action);
        EXPECT_EQ(options->records, row.records);
        EXPECT_EQ(options->operands, row.operands);
    }
}

TEST(Options, QuietTurnsTheProgressLinesOff) {
    // The option is tried before and after the operand, because its place must not matter, and
    // beside --json, which must not undo it.
    for (const Words& words : {Words{"--quiet", "a"}, Words{"a", "--quiet", "--json"}}) {
        SCOPED_TRACE(::testing::PrintToString(words));
        const auto options = parseOptions(Program::kRun, words);
        ASSERT_TRUE(options) << options.error().message;
        EXPECT_EQ(options->progress, Progress::kQuiet);
        EXPECT_EQ(options->operands, Operands{"a"});
    }
    // Without --quiet the progress lines stay on, so the loop above cannot pass merely because
    // quiet is the default.
    const auto plain = parseOptions(Program::kRun, Words{"a"});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->progress, Progress::kLines);
}

}  // namespace
}  // namespace shelver::driver
