/*
 * Turns the command-line words into an Options value in one pass from left to right, and holds the
 * help text. Each word is taken as a directory, an option or the end mark. A help or version
 * request returns at once, and an unknown option ends the pass with an error.
 */
#include "driver/options.h"

namespace shelver::driver {

namespace {

// In this raw string, line breaks and blanks are printed exactly as they stand here; the text
// begins right after the opening parenthesis and ends with a line break. Its option list repeats
// what parseOptions accepts, so the two must change together.
constexpr std::string_view kUsage =
    R"(Usage: tune-shelver [--json] [--] DIR...
       tune-shelver [--json]            (directory from SLSKD_SCRIPT_DATA)
       tune-shelver --help | --version

Files each finished download directory into the music library: a download
whose audio files carry album tags goes below LIBRARY_ROOT, named by the two
templates; one without goes whole below LIBRARY_NOTAGS_ROOT. Nothing is ever
overwritten. Several directories are filed one after the other, each as its
own run. Without a directory, the one named by slskd's event is filed.

  --json     print each run's record (one JSON line) on standard output
  --help     print this help
  --version  print the version
  --         end of options (for a directory whose name begins with "-")

Settings (environment variables):
  LIBRARY_ROOT               the library's root directory (required)
  LIBRARY_FILETEMPLATE_PATH  template of an album's directory (required)
  LIBRARY_FILETEMPLATE_FILE  template of a file's name, no extension (required)
  LIBRARY_NOTAGS_ROOT        where downloads without album tags go (required)
  FILENAME_LIMIT             longest file name in bytes (default 255)
  LIBRARY_DIR_MODE           octal mode of every directory it creates
                             (default: the umask decides)
  LIBRARY_FILE_MODE          octal mode of every file it places
                             (default: the file's own)
  LIBRARY_JOURNAL            file each run's record is appended to
                             (default: none)
  LIBRARY_ON_FILED           program to run after a run that moved something,
                             given TUNE_SHELVER_RECORD and
                             TUNE_SHELVER_DESTINATION (default: none)

Settings files, read in this order; a variable already set (in the
environment or by an earlier file) is kept:
  .env in the working directory
  tune-shelver.env beside this program
  $XDG_CONFIG_HOME/tune-shelver/tune-shelver.env (XDG_CONFIG_HOME unset, empty
    or relative: ~/.config/tune-shelver/tune-shelver.env)
  /etc/tune-shelver/tune-shelver.env

Exit status: 0 when every run succeeded, 1 when a run or the set-up failed
(with an "ERROR: " line on standard error), 2 for a wrong command line.
)";

}  // namespace

Result<Options> parseOptions(std::span<const char* const> words) {
    Options options;
    bool operandsOnly = false;
    for (const char* word : words) {
        const std::string_view arg = word;
        // An empty word has no leading "-", so it counts as a directory. After "--" even "--json"
        // or a second "--" is one. A lone "-" before that mark is refused as an unknown option.
        if (operandsOnly || !arg.starts_with('-')) {
            options.directories.emplace_back(arg);
        } else if (arg == "--") {
            operandsOnly = true;
        } else if (arg == "--json") {
            options.records = RecordOutput::kJson;
        } else if (arg == "--help") {
            options.action = Action::kHelp;
            // Later words are not looked at, so "--help --bad" gives help while "--bad --help" is
            // an error. Directories read before this point stay in the result.
            return options;
        } else if (arg == "--version") {
            options.action = Action::kVersion;
            return options;
        } else {
            return fail("unknown option " + std::string(arg) + " (see --help)");
        }
    }
    return options;
}

// The view refers to a constant with static storage, so it stays valid for the whole run.
std::string_view usageText() {
    return kUsage;
}

}  // namespace shelver::driver
