/*
 * Turns the command line of either program into one Options value, and builds the help text that
 * describes that command line. Parsing is a single pass over the words, followed by checks that
 * need the whole line, such as whether the chosen action has the operands it needs. Nothing is
 * looked up on disk or in the environment here, so an operand may name something that does not
 * exist. The help texts are written by hand beside the parser: an option added, renamed or dropped
 * in parseOptions must be changed in them too.
 */
#include "driver/options.h"

#include "driver/settings.h"

namespace shelver::driver {

namespace {

// The text starts right after the opening parenthesis, so the help begins with "Usage:" and not
// with an empty line.
constexpr std::string_view kRunIntro =
    R"(Usage: tune-shelver [--json] [--quiet] [--] DIR...
       tune-shelver [--json]            (directory from SLSKD_SCRIPT_DATA)
       tune-shelver --settings
       tune-shelver -h | --help | --version

Files each finished download directory into the music library: a download
whose audio files carry album tags goes below LIBRARY_ROOT, named by the two
templates; one without goes whole below LIBRARY_NOTAGS_ROOT. Nothing is ever
overwritten. Several directories are filed one after the other, each as its
own run. Without a directory, the one named by slskd's event is filed.

  --json      print each run's record (one JSON line) on standard output
  --quiet     no progress lines: only warnings, ERROR lines and, with several
              directories, the closing summary
  --settings  print each setting in force and where it came from, the settings
              files read and skipped, then check the settings as a run would;
              moves nothing
  -h, --help  print this help
  --version   print the version
  --          end of options (for a directory whose name begins with "-")

Examples:
  tune-shelver ~/Downloads/Homogenic            file one download
  tune-shelver-preview ~/Downloads/Homogenic    see first what it would do
  tune-shelver --settings                       see the settings in force
)";

// Lists --tags, which parseOptions takes only for the preview, and leaves out --quiet, which it
// takes only for the run.
constexpr std::string_view kPreviewIntro =
    R"(Usage: tune-shelver-preview [--json] [--] DIR...
       tune-shelver-preview [--json] --tags FILE...
       tune-shelver-preview --settings
       tune-shelver-preview -h | --help | --version

Shows what `tune-shelver DIR` would do now, and changes nothing on disk. It reads
the same settings and checks them as the run does (the journal is not written),
then runs the same steps, recording each move instead of making it: which file
gives the album tags (or why none does), every entry with its destination in the
order of the run, what stays behind, whether the download directory is removed,
and the error the run would end with. With several directories it shows one plan
each, in order (with --json, one array of them).

It takes the directories from its arguments only, never from SLSKD_SCRIPT_DATA.

  --tags FILE...  print the tags of each file as the run reads them, and which
                  reader read them
  --json          print the same as one JSON document (texts that are not
                  well-formed UTF-8 show U+FFFD for each bad byte)
  --settings      print each setting in force and where it came from, the
                  settings files read and skipped, then check the settings as
                  a run would
  -h, --help      print this help
  --version       print the version
  --              end of options (for a directory whose name begins with "-")

Examples:
  tune-shelver-preview ~/Downloads/Homogenic    what the run would do
  tune-shelver ~/Downloads/Homogenic            then file it
  tune-shelver-preview --settings               see the settings in force
)";

// The line break after the opening parenthesis is part of the text: it makes the empty line
// between this section and the settings list. The two exit texts below begin the same way.
constexpr std::string_view kSettingsFiles =
    R"(
Settings files, read in this order; a variable already set (in the
environment or by an earlier file) is kept:
  .env in the working directory
  tune-shelver.env beside this program
  $XDG_CONFIG_HOME/tune-shelver/tune-shelver.env (XDG_CONFIG_HOME unset, empty
    or relative: ~/.config/tune-shelver/tune-shelver.env)
  /etc/tune-shelver/tune-shelver.env
)";

constexpr std::string_view kRunExit =
    R"(
Exit status: 0 when every run succeeded, 1 when a run or the set-up failed
(with an "ERROR: " line on standard error), 2 for a wrong command line.

To see what a run would do before it moves anything, use tune-shelver-preview.
More in tune-shelver(1).
)";

constexpr std::string_view kPreviewExit =
    R"(
Exit status: 0 when every run would succeed (--tags: every file's tags were
read), 1 when one would fail, with the run's "ERROR: " line on standard error
(naming its directory when there are several; --tags: some file's tags could
not be read), 2 for a wrong command line.

More in tune-shelver-preview(1).
)";

}  // namespace

// The action is a single field, so of --tags and --settings the later one wins: "--settings --tags
// a.flac" prints tags. The checks after the loop therefore see only the final action, with the
// operands from the whole line.
Result<Options> parseOptions(Program program, std::span<const char* const> words) {
    Options options;
    // Once set, this stays set: in "-- --json" the second word is a directory, and so is a second
    // "--".
    bool operandsOnly = false;
    for (const char* word : words) {
        const std::string_view arg = word;
        // "-" is a directory's name like any other, in both programs.
        if (operandsOnly || arg.size() < 2 || !arg.starts_with('-')) {
            // An empty word also lands here, because it is shorter than two bytes; it counts as an
            // operand in the checks below.
            options.operands.emplace_back(arg);
        } else if (arg == "--") {
            operandsOnly = true;
        } else if (arg == "--json") {
            options.records = RecordOutput::kJson;
        } else if (arg == "--tags" && program == Program::kPreview) {
            options.action = Action::kTags;
        } else if (arg == "--settings") {
            options.action = Action::kSettings;
        } else if (arg == "--quiet" && program == Program::kRun) {
            options.progress = Progress::kQuiet;
        } else if (arg == "--help" || arg == "-h") {
            // Returning at once skips the remaining words and the operand checks, so "--help
            // --bogus" shows the help, while "--bogus --help" fails at its first word.
            options.action = Action::kHelp;
            return options;
        } else if (arg == "--version") {
            options.action = Action::kVersion;
            return options;
        } else {
            // A program's own option given to the other program falls through to here, since its
            // branch also tests the program.
            return fail("unknown option " + std::string(arg) + " (see --help)");
        }
    }
    // This has to wait for the end of the loop, because a DIR may stand before or after
    // --settings.
    if (options.action == Action::kSettings) {
        if (!options.operands.empty()) {
            return fail("--settings takes no DIR: it checks the settings alone (see --help)");
        }
        return options;
    }
    // Only the preview is refused here. The run goes on with an empty list, which stands for the
    // directory named by slskd's event.
    if (program == Program::kPreview && options.operands.empty()) {
        if (options.action == Action::kTags) {
            return fail("--tags needs at least one FILE (see --help)");
        }
        return fail("no directory given: the preview takes DIR only (see --help)");
    }
    return options;
}

// Puts the help together in reading order: the program's own intro, the settings, the settings
// files, then the exit status. The settings come from settingsHelp, so their list is not repeated
// here; that part and the files part are the same for both programs.
std::string usageText(Program program) {
    std::string text(program == Program::kRun ? kRunIntro : kPreviewIntro);
    text += "\nSettings (environment variables):\n";
    text += settingsHelp();
    text += kSettingsFiles;
    text += program == Program::kRun ? kRunExit : kPreviewExit;
    return text;
}

}  // namespace shelver::driver
