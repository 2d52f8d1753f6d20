// The command line of both programs: options first, then the operands.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace shelver::driver {

// tune-shelver files downloads; tune-shelver-preview shows what it would do.
enum class Program { kRun, kPreview };

enum class Action {
    kRun,       // file the downloads, or (the preview) plan them
    kTags,      // the preview's --tags: print the tags of each file
    kSettings,  // --settings: the settings in force, where they came from, and their check
    kHelp,
    kVersion,
};
enum class RecordOutput { kNone, kJson };
enum class Progress { kLines, kQuiet };  // --quiet: no progress lines

struct Options {
    Action action = Action::kRun;
    RecordOutput records = RecordOutput::kNone;  // --json: the records, or the plan, as JSON
    Progress progress = Progress::kLines;
    std::vector<std::string> operands;  // as given, in order
};

// Reads the words after the program name, the same way for both programs. Options
// may stand anywhere until "--"; -h, --help and --version end the reading. "-" is an
// operand; any other word beginning with "-" is an error: "unknown option WORD (see
// --help)", as are --tags outside the preview and --quiet in it. The preview needs an
// operand; --settings takes none.
Result<Options> parseOptions(Program program, std::span<const char* const> words);

// The text --help prints.
std::string usageText(Program program);

}  // namespace shelver::driver
