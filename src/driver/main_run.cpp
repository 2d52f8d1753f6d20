#include "driver/main_run.h"

#include <sys/stat.h>

#include <span>
#include <string>

#include "base/append.h"
#include "base/env.h"
#include "base/log.h"
#include "base/sys.h"
#include "base/termination.h"
#include "control/event.h"
#include "driver/library_lock.h"
#include "driver/on_filed.h"
#include "driver/options.h"
#include "driver/output_limits.h"
#include "driver/pieces.h"
#include "driver/run_record.h"
#include "driver/setup.h"
#include "driver/slskd_folder.h"
#include "placement/placer.h"
#include "sorting/run.h"

namespace shelver::driver {

namespace {

class Driver {
  public:
    Driver(const Options& options, const Setup& setup) : options_(options), setup_(setup) {}

    // Files each download in turn; a failed one does not stop the next.
    int runAll() {
        bool anyFailed = false;
        for (const Download& download : setup_.downloads) {
            if (!runOne(download)) anyFailed = true;
        }
        return anyFailed ? kExitFailure : kExitSuccess;
    }

  private:
    void logError(const Download& download, const std::string& directory,
                  const std::string& message) const {
        // With several downloads, each error says whose it is.
        const bool several = setup_.downloads.size() > 1;
        logErrorText(download, (several ? directory + ": " : std::string()) + message);
    }
    static void logErrorText(const Download& download, std::string text) {
        // Under the daemon the whole output must stay below what a pipe holds.
        if (download.event) text = cutErrorMessage(text);
        logLine("ERROR: " + text);
    }

    // The record is made only for someone who reads it: the journal, the program run
    // after filing, or --json.
    bool recordWanted() const {
        return setup_.journal || setup_.settings.onFiled || options_.records == RecordOutput::kJson;
    }

    // A download from an event, while the journal is kept, may be a piece of an album.
    bool piecesKept(const Download& download) const {
        return download.event && setup_.settings.journal;
    }

    // The pieces the journal shows waiting for this filed run, each moved into its album;
    // their moves join the record. False when one of them failed.
    bool takeWaitingPieces(const Download& download, placement::Placer& placer, RunRecord& record) {
        if (!piecesKept(download) || !record.albumDirectory) return true;
        const auto pieces =
            waitingPieces(*setup_.settings.journal, download.directory, *download.event);
        if (!pieces) {
            logError(download, download.directory, pieces.error().message);
            if (!record.error) record.error = pieces.error().message;
            return false;
        }
        bool ok = true;
        for (const std::string& piece : *pieces) {
            if (!checkDownload(setup_, piece)) continue;
            const sorting::RunPlan plan =
                sorting::planRun(setup_.settings, piece, {.joinInto = record.albumDirectory});
            const sorting::RunReport report = sorting::carryOut(plan, placer);
            for (size_t i = 0; i < report.plannedCarried; ++i) {
                record.moves.push_back(
                    {plan.moves[i].from, plan.moves[i].to, plan.moves[i].reason});
            }
            if (!report.status) {
                // Always named: it is not the download the run was started for.
                logErrorText(download, piece + ": " + report.status.error().message);
                if (!record.error) record.error = piece + ": " + report.status.error().message;
                ok = false;
                continue;
            }
            removeParents(piece);
        }
        return ok;
    }

    // Below slskd's downloads folder, the parents a download leaves empty go with it.
    void removeParents(const std::string& directory) const {
        if (!setup_.slskdFolder || lstatPath(directory)) return;
        (void)removeEmptiedParents(directory, *setup_.slskdFolder);
    }

    // The plan, or the wait of a piece whose album is not filed yet.
    struct Planned {
        sorting::RunPlan plan;
        bool waits = false;
    };
    Planned planOne(const Download& download, std::optional<LibraryLockState>& lockState,
                    LibraryLock& lock) {
        Planned planned;
        if (const Status checked = checkDownload(setup_, download.directory); !checked) {
            planned.plan = sorting::unplannedRun(download.directory, checked.error());
            return planned;
        }
        // Runs into one library take turns, so each plans against the others' results and
        // finds their records in the journal. A download that is not there (the plan says
        // why) needs no turn, and makes no library.
        if (const auto st = statPath(download.directory); st && S_ISDIR(st->st_mode)) {
            lock = lockLibrary(setup_.settings.libraryRoot, setup_.settings.modes);
            lockState = lock.state;
        }
        sorting::PlanInputs inputs;
        if (piecesKept(download)) {
            auto piece = decidePiece(*setup_.settings.journal, download.directory, *download.event);
            if (!piece) {
                planned.plan = sorting::unplannedRun(download.directory, piece.error());
                return planned;
            }
            if (piece->waits) {
                planned.plan.download = download.directory;
                planned.waits = true;
                return planned;
            }
            inputs.joinInto = piece->joinInto;
        }
        planned.plan = sorting::planRun(setup_.settings, download.directory, inputs);
        return planned;
    }

    bool runOne(const Download& download) {
        placement::Placer placer(setup_.settings.modes);
        std::optional<LibraryLockState> lockState;
        LibraryLock lock;
        sorting::RunPlan plan;
        sorting::RunReport report;
        if (download.otherEvent) {
            plan.download = download.directory;
            report.outcome = sorting::RunOutcome::kIgnored;
        } else {
            Planned planned = planOne(download, lockState, lock);
            plan = std::move(planned.plan);
            if (planned.waits) {
                report.outcome = sorting::RunOutcome::kWaiting;
                if (auto entries = listDirectory(download.directory)) {
                    for (const DirEntry& entry : *entries) report.left.push_back(entry.name);
                }
            } else {
                report = sorting::carryOut(plan, placer);
            }
        }
        const Status& status = report.status;
        if (!status) logError(download, download.directory, status.error().message);
        const bool done = report.outcome == sorting::RunOutcome::kFiled ||
                          report.outcome == sorting::RunOutcome::kHandedOff;
        if (done) removeParents(download.directory);
        if (!recordWanted()) return status.has_value();

        RunRecord record = makeRecord(plan, report, download.event);
        record.libraryLock = lockState;
        bool ok = status.has_value();
        if (report.outcome == sorting::RunOutcome::kFiled &&
            !takeWaitingPieces(download, placer, record)) {
            ok = false;
        }
        // A stop signal from here on ends the run only once the record is written: the
        // program run after filing gets the signal, and the record says how it ended.
        const CleanupSection recordSection;
        if (setup_.settings.onFiled && done) {
            record.onFiled = runOnFiled(*setup_.settings.onFiled, record);
        }
        std::string line = recordJson(record);
        line += '\n';
        if (setup_.journal) {
            if (auto written = appendLocked(setup_.journal, *setup_.settings.journal, line);
                !written) {
                logError(download, download.directory, written.error().message);
                ok = false;
            }
        }
        // Standard output is the record's alone; a reader that went away changes nothing.
        // Under the daemon a record past the limit is not printed (the journal has it).
        if (options_.records == RecordOutput::kJson &&
            (!download.event || fitsJsonOutput(line.size() - 1))) {
            (void)writeStandardOutput(line);
        }
        return ok;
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
        case Action::kRun:
            break;
        case Action::kTags:  // the preview's alone
            return kExitUsage;
    }
    installTerminationCleanup();
    auto setup = prepare(Program::kRun, *options, argc >= 1 ? argv[0] : nullptr);
    if (!setup) {
        // Started by the daemon, as the set-up found it: the line is cut as the runs' are.
        const bool fromEvent =
            options->operands.empty() && getEnv(std::string(control::kEventVariable));
        logLine("ERROR: " +
                (fromEvent ? cutErrorMessage(setup.error().message) : setup.error().message));
        return kExitFailure;
    }
    return Driver(*options, *setup).runAll();
}

}  // namespace shelver::driver
