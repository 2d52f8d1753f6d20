// tune-shelver-preview: shows what `tune-shelver DIR` would do now, changing nothing.
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "base/sys.h"
#include "driver/options.h"
#include "driver/settings_report.h"
#include "driver/setup.h"
#include "preview/plan.h"
#include "preview/plan_output.h"
#include "preview/tags_report.h"
#include "sorting/run.h"

namespace shelver::preview {

namespace {

using Lines = std::vector<std::string>;

bool isJson(const driver::Options& options) {
    return options.records == driver::RecordOutput::kJson;
}

// Several JSON documents as one array, each indented one level further.
std::string jsonArray(const std::vector<std::string>& documents) {
    std::string out = "[";
    for (const std::string& document : documents) {
        // Only the opening bracket is there before the first document, so size 1 means that no
        // comma is due yet.
        out += out.size() > 1 ? ",\n  " : "\n  ";
        // Newlines inside strings are escaped, so each one here ends a line of the document.
        const std::string_view body(document.data(), document.size() - 1);
        // The body leaves out the document's last character, the newline that JsonWriter::finish
        // adds. Each document must therefore be non-empty and end with that newline, or the
        // subtraction would wrap or cut off real text.
        for (const char c : body) {
            out += c;
            if (c == '\n') out += "  ";
        }
    }
    return out + "\n]\n";
}

int runPlan(const driver::Options& options, const char* argv0) {
    // The run's own set-up: it fails where the run would, before any plan.
    const auto setup = driver::prepare(driver::Program::kPreview, options, argv0);
    if (!setup) {
        logLine("ERROR: " + setup.error().message);
        return 1;
    }
    // The run's own progress lines would announce moves that do not happen.
    printLogs = false;
    const bool several = setup->downloads.size() > 1;
    std::vector<std::string> outputs;
    Lines errors;
    for (const driver::Download& download : setup->downloads) {
        const std::string& directory = download.directory;
        const Status checked = driver::checkDownload(*setup, directory);
        const Plan plan = checked ? makePlan(setup->settings, directory)
                                  : sorting::unplannedRun(directory, checked.error());
        outputs.push_back(isJson(options) ? planJson(plan) : planText(plan));
        if (plan.error) errors.push_back((several ? directory + ": " : "") + plan.error->message);
    }
    std::string out;
    if (isJson(options) && several) {
        out = jsonArray(outputs);
    } else {
        for (const std::string& output : outputs) out += (out.empty() ? "" : "\n") + output;
    }
    const bool written = writeStandardOutput(out);
    for (const std::string& error : errors) logLine("ERROR: " + error);
    if (!errors.empty()) return 1;
    return written ? 0 : 1;
}

int runTags(const driver::Options& options) {
    std::vector<FileTags> files;
    bool allRead = true;
    for (const std::string& path : options.operands) {
        files.push_back(readFileTags(path));
        allRead = allRead && files.back().tags.has_value();
    }
    const bool written = writeStandardOutput(isJson(options) ? tagsJson(files) : tagsText(files));
    return written && allRead ? 0 : 1;
}

}  // namespace

int previewMain(int argc, char** argv) {
    const std::span<const char* const> words(argv + (argc > 0 ? 1 : 0),
                                             static_cast<size_t>(argc > 0 ? argc - 1 : 0));
    const auto options = driver::parseOptions(driver::Program::kPreview, words);
    if (!options) {
        logLine("ERROR: " + options.error().message);
        return 2;
    }
    switch (options->action) {
        case driver::Action::kHelp:
            return writeStandardOutput(driver::usageText(driver::Program::kPreview)) ? 0 : 1;
        case driver::Action::kVersion:
            return writeStandardOutput("tune-shelver-preview " SHELVER_VERSION "\n") ? 0 : 1;
        case driver::Action::kTags:
            return runTags(*options);
        case driver::Action::kSettings:
            return driver::reportSettings(argc >= 1 ? argv[0] : nullptr);
        case driver::Action::kRun:
            return runPlan(*options, argc >= 1 ? argv[0] : nullptr);
    }
    return 1;
}

}  // namespace shelver::preview

// The function try block covers the whole of previewMain. Only std::bad_alloc is handled here; any
// other exception still leaves main.
int main(int argc, char** argv) try {
    return shelver::preview::previewMain(argc, argv);
} catch (const std::bad_alloc&) {
    // Memory ran out somewhere: the run ends with its error line, not an abort.
    shelver::logLine("ERROR: out of memory");
    return 1;
}
