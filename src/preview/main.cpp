// tune-shelver-preview: shows what `tune-shelver DIR` would do now, changing nothing.
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "base/sys.h"
#include "control/settings_files.h"
#include "preview/plan.h"
#include "preview/plan_output.h"
#include "preview/tags_report.h"
#include "sorting/run.h"

namespace shelver::preview {

namespace {

constexpr std::string_view kUsage =
    R"(Usage: tune-shelver-preview [--json] [--] DIR...
       tune-shelver-preview [--json] --tags FILE...
       tune-shelver-preview --help | --version

Shows what `tune-shelver DIR` would do now, and changes nothing on disk. It reads
the same settings (the environment, then .env in the working directory,
tune-shelver.env beside this program, the user's
$XDG_CONFIG_HOME/tune-shelver/tune-shelver.env and
/etc/tune-shelver/tune-shelver.env) and runs the same steps, recording each
move instead of making it: which file gives the album tags (or why none does),
every entry with its destination in the order of the run, what stays behind,
whether the download directory is removed, and the error the run would end with.
With several directories it shows one plan each, in order (with --json, one
array of them).

It takes the directories from its arguments only, never from SLSKD_SCRIPT_DATA.

  --tags FILE...  print the tags of each file as the run reads them, and which
                  reader read them
  --json          print the same as one JSON document (texts that are not
                  well-formed UTF-8 show U+FFFD for each bad byte)
  --help          print this help
  --version       print the version

Exit status: 0 when every run would succeed (--tags: every file's tags were
read), 1 when one would fail, with the run's "ERROR: " line on standard error
(naming its directory when there are several; --tags: some file's tags could
not be read), 2 for a wrong command line.
)";

using Lines = std::vector<std::string>;

enum class Mode { kPlan, kTags, kHelp, kVersion };
enum class Format { kText, kJson };

struct Options {
    Mode mode = Mode::kPlan;
    Format format = Format::kText;
    std::vector<std::string> operands;
};

Result<Options> parseOptions(int argc, char** argv) {
    Options options;
    bool operandsOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (operandsOnly || arg.size() < 2 || arg.front() != '-') {
            options.operands.emplace_back(arg);
        } else if (arg == "--") {
            operandsOnly = true;
        } else if (arg == "--json") {
            options.format = Format::kJson;
        } else if (arg == "--tags") {
            options.mode = Mode::kTags;
        } else if (arg == "--help" || arg == "-h") {
            options.mode = Mode::kHelp;
            return options;
        } else if (arg == "--version") {
            options.mode = Mode::kVersion;
            return options;
        } else {
            return fail("unknown option " + std::string(arg) + " (see --help)");
        }
    }
    if (options.mode == Mode::kTags && options.operands.empty()) {
        return fail("--tags needs at least one FILE (see --help)");
    }
    if (options.mode == Mode::kPlan && options.operands.empty()) {
        return fail("no directory given: the preview takes DIR only (see --help)");
    }
    return options;
}

// Several JSON documents as one array, each indented one level further.
std::string jsonArray(const std::vector<std::string>& documents) {
    std::string out = "[";
    for (const std::string& document : documents) {
        out += out.size() > 1 ? ",\n  " : "\n  ";
        // Newlines inside strings are escaped, so each one here ends a line of the document.
        const std::string_view body(document.data(), document.size() - 1);
        for (const char c : body) {
            out += c;
            if (c == '\n') out += "  ";
        }
    }
    return out + "\n]\n";
}

int runPlan(const Options& options, const char* argv0) {
    const auto loaded = control::loadSettingsFiles(argv0);
    // The run's own progress lines would announce moves that do not happen.
    if (loaded) printLogs = false;
    const bool several = options.operands.size() > 1;
    std::vector<std::string> outputs;
    Lines errors;
    for (const std::string& directory : options.operands) {
        const Plan plan =
            loaded ? makePlan(directory) : sorting::unplannedRun(directory, loaded.error());
        outputs.push_back(options.format == Format::kJson ? planJson(plan) : planText(plan));
        if (plan.error) errors.push_back((several ? directory + ": " : "") + plan.error->message);
    }
    std::string out;
    if (options.format == Format::kJson && several) {
        out = jsonArray(outputs);
    } else {
        for (const std::string& output : outputs) out += (out.empty() ? "" : "\n") + output;
    }
    const bool written = writeStandardOutput(out);
    for (const std::string& error : errors) logLine("ERROR: " + error);
    if (!errors.empty()) return 1;
    return written ? 0 : 1;
}

int runTags(const Options& options) {
    std::vector<FileTags> files;
    bool allRead = true;
    for (const std::string& path : options.operands) {
        files.push_back(readFileTags(path));
        allRead = allRead && files.back().tags.has_value();
    }
    const bool written =
        writeStandardOutput(options.format == Format::kJson ? tagsJson(files) : tagsText(files));
    return written && allRead ? 0 : 1;
}

}  // namespace

int previewMain(int argc, char** argv) {
    const auto options = parseOptions(argc, argv);
    if (!options) {
        logLine("ERROR: " + options.error().message);
        return 2;
    }
    switch (options->mode) {
        case Mode::kHelp:
            return writeStandardOutput(kUsage) ? 0 : 1;
        case Mode::kVersion:
            return writeStandardOutput("tune-shelver-preview " SHELVER_VERSION "\n") ? 0 : 1;
        case Mode::kTags:
            return runTags(*options);
        case Mode::kPlan:
            return runPlan(*options, argc >= 1 ? argv[0] : nullptr);
    }
    return 1;
}

}  // namespace shelver::preview

int main(int argc, char** argv) try {
    return shelver::preview::previewMain(argc, argv);
} catch (const std::bad_alloc&) {
    // Memory ran out somewhere: the run ends with its error line, not an abort.
    shelver::logLine("ERROR: out of memory");
    return 1;
}
