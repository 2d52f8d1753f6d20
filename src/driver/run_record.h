// The record of one run of one download directory, and its one-line JSON form.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/spawn.h"
#include "driver/library_lock.h"
#include "sorting/run_plan.h"

namespace shelver::driver {

// The slskd event the directory came from.
struct EventFields {
    std::string id;
    std::string username;
    std::string remoteDirectoryName;
};

// What became of the program run after filing.
struct OnFiledEnd {
    ProgramEnd end;                    // when it was started
    std::optional<std::string> error;  // when it could not be started
};

struct RunRecord {
    std::string time;  // UTC, when the run ended
    // Paths are absolute, resolved against the working directory without following links,
    // so that they mean the same from anywhere.
    std::string directory;
    std::optional<EventFields> event;
    sorting::RunOutcome outcome = sorting::RunOutcome::kFailed;
    std::optional<std::string> error;  // the ERROR line's message
    // The moves made, in order: the first `plannedCarried` of `planned`, then `companions`,
    // then `moves`. A record made from a run borrows the plan's and the report's moves,
    // which outlive it: at 100,000 files a copy of their paths would be tens of megabytes.
    // Their paths are written absolute, read from `workingDirectory` (empty: as given).
    std::string workingDirectory;
    const std::deque<sorting::PlannedMove>* planned = nullptr;
    size_t plannedCarried = 0;
    const std::vector<size_t>* plannedLinksLeft = nullptr;  // of those, the ones not made
    const std::vector<sorting::CarriedMove>* companions = nullptr;
    std::vector<sorting::CarriedMove> moves;
    // The directories the moves created, deepest first: the order they can be removed in.
    std::vector<std::string> created;
    std::optional<std::string> albumDirectory;
    std::vector<std::string> left;  // entries of the download directory at the end
    bool lookedAgain = false;       // pass 3 waited a second for something new
    std::optional<OnFiledEnd> onFiled;
    // What became of the library's lock; none for a run that never asked for it (a failed
    // settings check, a refused download, an ignored event).
    std::optional<LibraryLockState> libraryLock;
    // Entries of trees copied to another file system whose names the copy cleaned; written
    // as "renamed" only when there is one.
    std::vector<placement::RenamedEntry> renamed;
    // The run finished what a killed run of the download began; written as "resumed" only then.
    bool resumed = false;
};

// A byte string as a JSON string literal. Well-formed UTF-8 stays as it is (with
// quotation mark, backslash and control characters escaped); each byte that is not
// part of a well-formed sequence becomes the escape \udcXX (U+DC80 + the byte), a
// lone low surrogate no text can give, from which a reader gets the byte back.
std::string jsonText(std::string_view bytes);

// Calls `visit(from, to, reason)` for each move of the record, in order.
void forEachMove(const RunRecord& record,
                 const std::function<void(const std::string& from, const std::string& to,
                                          sorting::MoveReason reason)>& visit);
// The destination of the record's last move; none without a move.
std::optional<std::string> lastDestination(const RunRecord& record);

// The record as one line of JSON, without the newline.
std::string recordJson(const RunRecord& record);

// The same line with its newline, handed to `write` in pieces of about a megabyte (a small record
// in one piece), so that a large record is never held whole; stops at the first failed write and
// returns its error.
Status writeRecordJson(const RunRecord& record,
                       const std::function<Status(std::string_view piece)>& write);

// The record of a run that has ended, from its plan, its report and the directories its
// moves created (in the order they were made), with the time now. It borrows the plan's and
// the report's moves: both must outlive it.
RunRecord makeRecord(const sorting::RunPlan& plan, const sorting::RunReport& report,
                     std::span<const std::string> created, const std::optional<EventFields>& event);

}  // namespace shelver::driver
