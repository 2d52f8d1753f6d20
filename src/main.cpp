// The entry point and the run driver: one run per download directory.
#include <csignal>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/append.h"
#include "base/env.h"
#include "base/error.h"
#include "base/log.h"
#include "base/sys.h"
#include "base/termination.h"
#include "control/event.h"
#include "control/settings_files.h"
#include "driver/driver_settings.h"
#include "driver/on_filed.h"
#include "driver/options.h"
#include "driver/run_record.h"
#include "sorting/mover.h"
#include "sorting/run.h"
#include "sorting/settings.h"

namespace shelver {

namespace {

enum : int { kExitSuccess = 0, kExitFailure = 1, kExitUsage = 2 };

struct Download {
    std::string directory;
    std::optional<driver::EventFields> event;
};

// The directories of the command line, else the one of the event.
Result<std::vector<Download>> getDirs(const driver::Options& options) {
    std::vector<Download> downloads;
    for (const std::string& directory : options.directories) downloads.push_back({directory, {}});
    if (!downloads.empty()) return downloads;
    if (const auto text = getEnv("SLSKD_SCRIPT_DATA")) {
        const control::DownloadDirectoryComplete event = TRY(control::acceptEvent(*text));
        // Under the daemon only warnings and the ERROR line are written.
        printLogs = false;
        downloads.push_back(
            {event.LocalDirectoryName,
             driver::EventFields{event.Id, event.Username, event.RemoteDirectoryName}});
        return downloads;
    }
    return fail("missing any reference to a path");
}

// Everything before the first run: settings files, the directories, the settings and the
// journal. Any error here comes before anything moves; the settings check's failure is
// each download's own (its record is written, its error names it when there are several).
struct Setup {
    std::vector<Download> downloads;
    sorting::Settings settings;
    Status settingsCheck;
    UniqueFd journal;
};

Result<Setup> prepare(const driver::Options& options, const char* argv0) {
    Setup setup;
    TRY(control::loadSettingsFiles(argv0));
    setup.downloads = TRY(getDirs(options));
    setup.settings = TRY(driver::readDriverSettings());
    if (setup.settings.journal) setup.journal = TRY(openForAppending(*setup.settings.journal));
    setup.settingsCheck = sorting::readCheckedSettings(setup.settings);
    return setup;
}

class Driver {
  public:
    Driver(const driver::Options& options, const Setup& setup) : options_(options), setup_(setup) {}

    // Files each download in turn; a failed one does not stop the next.
    int runAll() {
        bool anyFailed = false;
        for (const Download& download : setup_.downloads) {
            if (!runOne(download)) anyFailed = true;
        }
        return anyFailed ? kExitFailure : kExitSuccess;
    }

  private:
    void logError(const std::string& directory, const std::string& message) const {
        // With several downloads, each error says whose it is.
        const bool several = setup_.downloads.size() > 1;
        logLine("ERROR: " + (several ? directory + ": " : std::string()) + message);
    }

    // The record is made only for someone who reads it: the journal, the program run
    // after filing, or --json. Without one the run keeps no list of its moves.
    bool recordWanted() const {
        return setup_.journal || setup_.settings.onFiled ||
               options_.records == driver::RecordOutput::kJson;
    }

    bool runOne(const Download& download) {
        sorting::RealMover mover(setup_.settings.modes);
        const bool wanted = recordWanted();
        sorting::RunReport report;
        const Status status = setup_.settingsCheck
                                  ? sorting::mainPath(setup_.settings, download.directory, mover,
                                                      nullptr, wanted ? &report : nullptr)
                                  : setup_.settingsCheck;
        if (!status) logError(download.directory, status.error().message);
        if (!wanted) return status.has_value();

        driver::RunRecord record =
            driver::makeRecord(download.directory, download.event, report, status);
        // A stop signal from here on ends the run only once the record is written: the
        // program run after filing gets the signal, and the record says how it ended.
        const CleanupSection recordSection;
        if (setup_.settings.onFiled && record.outcome != sorting::RunOutcome::kFailed) {
            record.onFiled = driver::runOnFiled(*setup_.settings.onFiled, record);
        }
        const std::string line = driver::recordJson(record) + "\n";
        bool ok = status.has_value();
        if (setup_.journal) {
            if (auto written = appendLocked(setup_.journal, *setup_.settings.journal, line);
                !written) {
                logError(download.directory, written.error().message);
                ok = false;
            }
        }
        // Standard output is the record's alone; a reader that went away changes nothing.
        if (options_.records == driver::RecordOutput::kJson) (void)writeStandardOutput(line);
        return ok;
    }

    const driver::Options& options_;
    const Setup& setup_;
};

int mainRun(int argc, char** argv) {
    const std::span<const char* const> words(argv + (argc > 0 ? 1 : 0),
                                             static_cast<size_t>(argc > 0 ? argc - 1 : 0));
    const auto options = driver::parseOptions(words);
    if (!options) {
        logLine("ERROR: " + options.error().message);
        return kExitUsage;
    }
    switch (options->action) {
        case driver::Action::kHelp:
            return writeStandardOutput(driver::usageText()) ? kExitSuccess : kExitFailure;
        case driver::Action::kVersion:
            return writeStandardOutput("tune-shelver " SHELVER_VERSION "\n") ? kExitSuccess
                                                                             : kExitFailure;
        case driver::Action::kRun:
            break;
    }
    installTerminationCleanup();
    auto setup = prepare(*options, argc >= 1 ? argv[0] : nullptr);
    if (!setup) {
        logLine("ERROR: " + setup.error().message);
        return kExitFailure;
    }
    return Driver(*options, *setup).runAll();
}

}  // namespace

}  // namespace shelver

int main(int argc, char** argv) try {
    // A reader of standard output or error that goes away (`--json | head -1`) must not
    // end the process between two moves of an album: the write fails and is ignored.
    // The program run after filing starts with every signal at its default again.
    std::signal(SIGPIPE, SIG_IGN);
    return shelver::mainRun(argc, argv);
} catch (const std::bad_alloc&) {
    // Memory ran out somewhere: the run ends with its error line, not an abort.
    shelver::logLine("ERROR: out of memory");
    return 1;
}
