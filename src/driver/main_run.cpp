#include "driver/main_run.h"

#include <array>
#include <span>
#include <string>

#include "base/append.h"
#include "base/log.h"
#include "base/sys.h"
#include "base/termination.h"
#include "driver/on_filed.h"
#include "driver/options.h"
#include "driver/run_record.h"
#include "driver/settings_report.h"
#include "driver/setup.h"
#include "placement/placer.h"
#include "sorting/run.h"

namespace shelver::driver {

namespace {

// "filed 12, handed off 2, failed 1": every outcome, in the table's order, with its count
// (zeros too, so the line always has the same shape).
std::string backlogSummary(std::span<const size_t> counts) {
    std::string out;
    for (const sorting::OutcomeTerms& terms : sorting::kOutcomeTerms) {
        if (!out.empty()) out += ", ";
        out += std::string(terms.spell.label) + " " +
               std::to_string(counts[static_cast<size_t>(terms.outcome)]);
    }
    return out;
}

class Driver {
  public:
    Driver(const Options& options, const Setup& setup) : options_(options), setup_(setup) {}

    // Files each download in turn; a failed one does not stop the next.
    int runAll() {
        std::array<size_t, sorting::kOutcomeTerms.size()> counts{};
        for (const Download& download : setup_.downloads) {
            ++counts[static_cast<size_t>(runOne(download))];
        }
        // A backlog from the command line ends with one line that sums it up, also under
        // --quiet: it is what a cron log needs. The daemon's own log has a line per run.
        const bool fromEvent = !setup_.downloads.empty() && setup_.downloads.front().event;
        if (setup_.downloads.size() > 1 && !fromEvent) logLine(backlogSummary(counts));
        return counts[static_cast<size_t>(sorting::RunOutcome::kFailed)] > 0 ? kExitFailure
                                                                             : kExitSuccess;
    }

  private:
    void logError(const std::string& directory, const std::string& message) const {
        // With several downloads, each error says whose it is.
        const bool several = setup_.downloads.size() > 1;
        logLine("ERROR: " + (several ? directory + ": " : std::string()) + message);
    }

    // The record is made only for someone who reads it: the journal, the program run
    // after filing, or --json.
    bool recordWanted() const {
        return setup_.journal || setup_.settings.onFiled || options_.records == RecordOutput::kJson;
    }

    // The run's outcome; a run whose record could not be written counts as failed.
    sorting::RunOutcome runOne(const Download& download) {
        placement::Placer placer(setup_.settings.modes);
        const sorting::RunPlan plan =
            setup_.settingsCheck
                ? sorting::planRun(setup_.settings, download.directory)
                : sorting::unplannedRun(download.directory, setup_.settingsCheck.error());
        const sorting::RunReport report = sorting::carryOut(plan, placer);
        const Status& status = report.status;
        if (!status) logError(download.directory, status.error().message);
        if (!recordWanted()) return report.outcome;

        RunRecord record = makeRecord(plan, report, placer.created(), download.event);
        // A stop signal from here on ends the run only once the record is written: the
        // program run after filing gets the signal, and the record says how it ended.
        const CleanupSection recordSection;
        if (setup_.settings.onFiled && record.outcome != sorting::RunOutcome::kFailed) {
            record.onFiled = runOnFiled(*setup_.settings.onFiled, record);
        }
        // The line is written in pieces as it is made, once for each reader: at 100,000
        // moves it is tens of megabytes.
        sorting::RunOutcome outcome = report.outcome;
        if (setup_.journal) {
            if (auto written = appendRecord(record); !written) {
                logError(download.directory, written.error().message);
                outcome = sorting::RunOutcome::kFailed;
            }
        }
        // Standard output is the record's alone; a reader that went away changes nothing.
        if (options_.records == RecordOutput::kJson) {
            (void)writeRecordJson(record, [](std::string_view piece) -> Status {
                if (!writeStandardOutput(piece)) return fail("standard output closed");
                return {};
            });
        }
        return outcome;
    }

    Status appendRecord(const RunRecord& record) const {
        LockedAppend line = TRY(LockedAppend::start(setup_.journal, *setup_.settings.journal));
        return writeRecordJson(record, [&](std::string_view piece) { return line.write(piece); });
    }

    const Options& options_;
    const Setup& setup_;
};

}  // namespace

int mainRun(int argc, char** argv, std::string_view version) {
    const std::span<const char* const> words(argv + (argc > 0 ? 1 : 0),
                                             static_cast<size_t>(argc > 0 ? argc - 1 : 0));
    const auto options = parseOptions(Program::kRun, words);
    if (!options) {
        logLine("ERROR: " + options.error().message);
        return kExitUsage;
    }
    switch (options->action) {
        case Action::kHelp:
            return writeStandardOutput(usageText(Program::kRun)) ? kExitSuccess : kExitFailure;
        case Action::kVersion:
            return writeStandardOutput("tune-shelver " + std::string(version) + "\n")
                       ? kExitSuccess
                       : kExitFailure;
        case Action::kSettings:
            return reportSettings(argc >= 1 ? argv[0] : nullptr);
        case Action::kRun:
            break;
        case Action::kTags:  // the preview's alone
            return kExitUsage;
    }
    if (options->progress == Progress::kQuiet) printLogs = false;
    installTerminationCleanup();
    auto setup = prepare(Program::kRun, *options, argc >= 1 ? argv[0] : nullptr);
    if (!setup) {
        logLine("ERROR: " + setup.error().message);
        return kExitFailure;
    }
    return Driver(*options, *setup).runAll();
}

}  // namespace shelver::driver
