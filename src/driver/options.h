// The command line of tune-shelver: options first, then the download directories.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace shelver::driver {

enum class Action { kRun, kHelp, kVersion };
enum class RecordOutput { kNone, kJson };

struct Options {
    Action action = Action::kRun;
    RecordOutput records = RecordOutput::kNone;
    std::vector<std::string> directories;  // as given, in order
};

// Reads the words after the program name. Options may stand anywhere until "--";
// --help and --version end the reading. Any other word beginning with "-" is an
// error: "unknown option WORD (see --help)".
Result<Options> parseOptions(std::span<const char* const> words);

// The text --help prints.
std::string_view usageText();

}  // namespace shelver::driver
