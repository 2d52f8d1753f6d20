#include "driver/main_run.h"

#include <sys/stat.h>

#include <array>
#include <deque>
#include <span>
#include <string>

#include "base/append.h"
#include "base/env.h"
#include "base/log.h"
#include "base/path.h"
#include "base/sys.h"
#include "base/termination.h"
#include "control/event.h"
#include "driver/library_lock.h"
#include "driver/on_filed.h"
#include "driver/options.h"
#include "driver/output_limits.h"
#include "driver/pieces.h"
#include "driver/resume.h"
#include "driver/run_record.h"
#include "driver/settings_report.h"
#include "driver/setup.h"
#include "driver/slskd_folder.h"
#include "placement/placer.h"
#include "sorting/run.h"

namespace shelver::driver {

namespace {

// "filed 12, handed off 2, waiting 1, failed 1": the counts of filed, handed-off and failed
// runs always, so the line keeps its shape; the outcomes only a daemon's events give
// (waiting, ignored) only when some run had them.
std::string backlogSummary(std::span<const size_t> counts) {
    constexpr std::array kOrder = {sorting::RunOutcome::kFiled, sorting::RunOutcome::kHandedOff,
                                   sorting::RunOutcome::kWaiting, sorting::RunOutcome::kIgnored,
                                   sorting::RunOutcome::kFailed};
    std::string out;
    for (const sorting::RunOutcome outcome : kOrder) {
        const size_t count = counts[static_cast<size_t>(outcome)];
        const bool always = outcome == sorting::RunOutcome::kFiled ||
                            outcome == sorting::RunOutcome::kHandedOff ||
                            outcome == sorting::RunOutcome::kFailed;
        if (count == 0 && !always) continue;
        if (!out.empty()) out += ", ";
        out += std::string(sorting::termsOf(outcome).spell.label) + " " + std::to_string(count);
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
            // A stopped run is the last: its record is written, the rest wait for next time.
            // Its ERROR line is the last line too: no summary of a backlog only partly run.
            if (pendingStopSignal() != 0) return kExitFailure;
        }
        // A backlog from the command line ends with one line that sums it up, also under
        // --quiet: it is what a cron log needs. The daemon's own log has a line per run.
        const bool fromEvent = !setup_.downloads.empty() && setup_.downloads.front().event;
        if (setup_.downloads.size() > 1 && !fromEvent) logLine(backlogSummary(counts));
        return counts[static_cast<size_t>(sorting::RunOutcome::kFailed)] > 0 ? kExitFailure
                                                                             : kExitSuccess;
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

    // A piece that failed as its album's run took it in, kept with what its record borrows.
    struct FailedPiece {
        sorting::RunPlan plan;
        sorting::RunReport report;
        std::vector<std::string> created;
        EventFields event;
    };

    // The pieces the journal shows waiting for this filed run, each moved into its album; the
    // moves of each one joined, and the directories they made, join the record. One that fails
    // is a download still there: it gets a record of its own, in `failed`, and the album's
    // stays as filed. False when one of them failed.
    bool takeWaitingPieces(const Download& download, placement::Placer& placer, RunRecord& record,
                           std::deque<FailedPiece>& failed) {
        if (!piecesKept(download) || !record.albumDirectory) return true;
        const auto pieces = waitingPieces(*setup_.settings.journal, download.directory,
                                          *download.event, setup_.settings, setup_.slskdFolder);
        if (!pieces) {
            logError(download, download.directory, pieces.error().message);
            if (!record.error) record.error = pieces.error().message;
            return false;
        }
        bool ok = true;
        for (const WaitingRun& waiting : *pieces) {
            const std::string& piece = waiting.directory;
            // After a stop signal no further piece is started.
            if (pendingStopSignal() != 0) break;
            if (!checkDownload(setup_, piece)) continue;
            const size_t createdBefore = placer.created().size();
            sorting::RunPlan plan =
                sorting::planRun(setup_.settings, piece, {.joinInto = record.albumDirectory});
            sorting::RunReport report = sorting::carryOut(plan, placer);
            const auto& made = placer.created();
            if (!report.status) {
                // Always named: it is not the download the run was started for.
                logErrorText(download, piece + ": " + report.status.error().message);
                failed.push_back(
                    {std::move(plan),
                     std::move(report),
                     {made.begin() + ptrdiff_t(createdBefore), made.end()},
                     {waiting.eventId, download.event->username, waiting.remoteDirectoryName}});
                ok = false;
                continue;
            }
            // Deepest (latest) first.
            for (size_t i = createdBefore; i < made.size(); ++i) {
                record.created.insert(record.created.begin(),
                                      record.workingDirectory.empty()
                                          ? made[i]
                                          : absoluteLexically(made[i], record.workingDirectory));
            }
            for (size_t i = 0; i < report.plannedCarried; ++i) {
                record.moves.push_back({std::string(plan.moves[i].from()),
                                        std::string(plan.moves[i].to()), plan.moves[i].reason});
            }
            // A piece merged into its name in the album moves entry by entry, as companions do.
            record.moves.insert(record.moves.end(), report.companions.begin(),
                                report.companions.end());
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
        StoppedRun stopped;
    };
    Planned planOne(const Download& download, std::optional<LibraryLockState>& lockState,
                    LibraryLock& lock) {
        Planned planned;
        if (const Status checked = checkDownload(setup_, download.directory); !checked) {
            planned.plan = sorting::unplannedRun(download.directory, checked.error());
            return planned;
        }
        // Runs into one library take turns, so each plans against the others' results and
        // finds their records in the journal. A download that is not there, or is a link in
        // its own name (the plan says why it refuses either), needs no turn, and makes no
        // library.
        std::string own = download.directory;
        while (own.size() > 1 && own.back() == '/') own.pop_back();
        if (const auto st = lstatPath(own); st && S_ISDIR(st->st_mode)) {
            lock = lockLibrary(setup_.settings.libraryRoot, setup_.settings.modes);
            lockState = lock.state;
        }
        sorting::PlanInputs inputs;
        planned.stopped = takeUpStoppedRun(download.directory, setup_.settings, inputs);
        // A download a killed run left half-filed is that album's, not a piece of another.
        if (piecesKept(download) && !planned.stopped.found) {
            auto piece = decidePiece(*setup_.settings.journal, download.directory, *download.event,
                                     setup_.settings);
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

    // The run's outcome; a run whose record could not be written counts as failed.
    sorting::RunOutcome runOne(const Download& download) {
        placement::Placer placer(setup_.settings.modes);
        std::optional<LibraryLockState> lockState;
        LibraryLock lock;
        sorting::RunPlan plan;
        sorting::RunReport report;
        StoppedRun stopped;
        if (download.otherEvent) {
            plan.download = download.directory;
            report.outcome = sorting::RunOutcome::kIgnored;
        } else {
            Planned planned = planOne(download, lockState, lock);
            plan = std::move(planned.plan);
            stopped = planned.stopped;
            if (planned.waits) {
                report.outcome = sorting::RunOutcome::kWaiting;
                if (auto entries = listDirectory(download.directory)) {
                    for (const DirEntry& entry : *entries) report.left.push_back(entry.name);
                }
            }
        }
        // From here a stop signal lets the current move end, of this download or of a piece
        // joined to it; the run stops before the next one and still leaves its record, so
        // that what moved is never lost track of.
        const CleanupSection runSection;
        if (!download.otherEvent && report.outcome != sorting::RunOutcome::kWaiting) {
            keepRunPlan(plan, stopped);
            report = sorting::carryOut(plan, placer);
            dropRunPlan(plan, report);
        }
        const Status& status = report.status;
        if (!status) logError(download, download.directory, status.error().message);
        const bool done = report.outcome == sorting::RunOutcome::kFiled ||
                          report.outcome == sorting::RunOutcome::kHandedOff;
        if (done) removeParents(download.directory);
        if (!recordWanted()) return stopHere(download, report.outcome);

        std::vector<std::string> created = std::move(lock.created);
        created.insert(created.end(), placer.created().begin(), placer.created().end());
        RunRecord record = makeRecord(plan, report, created, download.event);
        record.libraryLock = lockState;
        bool ok = status.has_value();
        std::deque<FailedPiece> failedPieces;
        if (report.outcome == sorting::RunOutcome::kFiled &&
            !takeWaitingPieces(download, placer, record, failedPieces)) {
            ok = false;
        }
        // A stop signal during the pieces: the record says the run stopped, as for a stop
        // during its own moves, and no program is run after filing.
        if (pendingStopSignal() != 0 && record.outcome != sorting::RunOutcome::kFailed) {
            record.outcome = sorting::RunOutcome::kFailed;
            if (!record.error) record.error = stopRequested().error().message;
        }
        // A stop signal from here on ends the run only once the record is written: the
        // program run after filing gets the signal, and the record says how it ended.
        const CleanupSection recordSection;
        if (setup_.settings.onFiled && done && record.outcome != sorting::RunOutcome::kFailed) {
            record.onFiled = runOnFiled(*setup_.settings.onFiled, record);
        }
        if (!writeRecord(download, record)) ok = false;
        // Each piece that failed after the album, as the download it still is.
        for (const FailedPiece& piece : failedPieces) {
            RunRecord own = makeRecord(piece.plan, piece.report, piece.created, piece.event);
            own.libraryLock = lockState;
            if (!writeRecord(download, own)) ok = false;
        }
        return stopHere(download, ok ? report.outcome : sorting::RunOutcome::kFailed);
    }

    // The record to the journal and, with --json, to standard output; false when the journal
    // could not take it.
    bool writeRecord(const Download& download, const RunRecord& record) const {
        bool ok = true;
        // The line is written in pieces as it is made, once for each reader: at 100,000
        // moves it is tens of megabytes.
        if (setup_.journal) {
            if (auto written = appendRecord(record); !written) {
                logError(download, download.directory, written.error().message);
                ok = false;
            }
        }
        // Standard output is the record's alone; a reader that went away changes nothing.
        // Under the daemon a record past the limit is not printed (the journal has it).
        if (options_.records == RecordOutput::kJson) {
            if (!download.event) {
                (void)writeRecordJson(record, [](std::string_view piece) -> Status {
                    if (!writeStandardOutput(piece)) return fail("standard output closed");
                    return {};
                });
            } else if (const auto line = lineWithin(record, kJsonOutputLimit);
                       line && fitsJsonOutput(line->size() - 1)) {
                (void)writeStandardOutput(*line);
            }
        }
        return ok;
    }

    // With a stop signal taken note of, the run ends here, its record written: the ERROR
    // line, unless the run's own error has said so already (its outcome is failed), and
    // counted as failed.
    sorting::RunOutcome stopHere(const Download& download, sorting::RunOutcome outcome) const {
        if (pendingStopSignal() == 0) return outcome;
        const Status stop = stopRequested();
        if (outcome != sorting::RunOutcome::kFailed) {
            logError(download, download.directory, stop.error().message);
        }
        answerStop();
        return sorting::RunOutcome::kFailed;
    }

    // The record's line, gathered only while it is at most `limit` bytes.
    static std::optional<std::string> lineWithin(const RunRecord& record, size_t limit) {
        std::string line;
        if (!writeRecordJson(record, [&](std::string_view piece) -> Status {
                if (line.size() + piece.size() > limit + 1) return fail("too long");
                line += piece;
                return {};
            })) {
            return std::nullopt;
        }
        return line;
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
