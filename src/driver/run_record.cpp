/*
 * Makes the record of a finished run and turns it into one line of JSON. makeRecord copies the
 * short fields and makes their paths absolute, but keeps the long move lists as pointers into the
 * plan and the report, so both have to outlive each use of the record. forEachMove and
 * lastDestination resolve those borrowed paths as they read them. writeRecordJson gathers the text
 * in a Pieces buffer that hands it to the caller's function, and recordJson runs the same writer
 * with a function that collects the pieces in a string.
 */
#include "driver/run_record.h"

#include <algorithm>

#include "base/clock.h"
#include "base/json_string.h"
#include "base/path.h"
#include "base/sys.h"

namespace shelver::driver {

namespace {

std::string optionalText(const std::optional<std::string>& text) {
    return text ? jsonText(*text) : "null";
}

std::string optionalNumber(const std::optional<int>& number) {
    return number ? std::to_string(*number) : "null";
}

std::string textArray(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (const std::string& text : texts) {
        // Before the first element the text is just the bracket. An empty string still adds its
        // two quotation marks, so {"", "a"} becomes ["","a"] with the comma in place.
        if (out.size() > 1) out += ',';
        out += jsonText(text);
    }
    return out + "]";
}

std::string eventJson(const std::optional<EventFields>& event) {
    if (!event) return "null";
    return "{\"id\":" + jsonText(event->id) + ",\"username\":" + jsonText(event->username) +
           ",\"remoteDirectoryName\":" + jsonText(event->remoteDirectoryName) + "}";
}

// A record's text gathered into pieces: each piece is handed on once it reaches
// kPiece bytes, so a record of 100,000 moves (tens of megabytes) is never held whole.
class Pieces {
  public:
    // The extra eighth leaves room for the move that takes the text past kPiece, so the buffer
    // rarely has to grow.
    explicit Pieces(const std::function<Status(std::string_view)>& write) : write_(write) {
        text.reserve(kPiece + kPiece / 8);
    }
    // Hands the text on when it has reached a piece.
    Status pass() { return text.size() < kPiece ? Status{} : flush(); }
    // Writes nothing when the text is empty. On a failed write TRY returns before the text is
    // cleared, so the error goes up and the text stays.
    Status flush() {
        if (!text.empty()) TRY(write_(text));
        text.clear();
        return {};
    }
    std::string text;

  private:
    static constexpr size_t kPiece = 1 << 20;
    // Held by reference, so the function has to live as long as this object.
    const std::function<Status(std::string_view)>& write_;
};

Status appendMoves(Pieces& out, const RunRecord& record) {
    out.text += '[';
    bool first = true;
    Status written;
    forEachMove(record,
                [&](const std::string& from, const std::string& to, sorting::MoveReason reason) {
                    // forEachMove cannot be stopped early. After a failed write the remaining
                    // moves are still visited but add nothing, which keeps the first error and
                    // stops the buffer from growing.
                    if (!written) return;
                    if (!first) out.text += ',';
                    first = false;
                    out.text += "{\"from\":";
                    appendJsonString(out.text, from, JsonBytes::kRecoverable);
                    out.text += ",\"to\":";
                    appendJsonString(out.text, to, JsonBytes::kRecoverable);
                    out.text += ",\"reason\":\"";
                    // Goes between the quotation marks unescaped, so an id must not hold a
                    // character that JSON has to escape.
                    out.text += sorting::termsOf(reason).spell.recordId;
                    out.text += "\"}";
                    // Asked after a whole move object, so a piece handed on here ends with a
                    // complete move and can be longer than kPiece by part of one.
                    written = out.pass();
                });
    TRY(written);
    out.text += ']';
    return {};
}

// Empty when nothing was renamed: the field is left out then.
std::string renamedJson(const std::vector<placement::RenamedEntry>& renamed) {
    if (renamed.empty()) return {};
    // The field brings its own leading comma: writeRecordJson appends the result straight after
    // the lock's value, and an empty result then leaves no stray comma.
    std::string out = ",\"renamed\":[";
    for (const placement::RenamedEntry& entry : renamed) {
        // After an entry the text ends in a closing brace, so the bracket is last only before the
        // first one.
        if (out.back() != '[') out += ',';
        out += "{\"from\":" + jsonText(entry.from) + ",\"to\":" + jsonText(entry.to) + "}";
    }
    return out + "]";
}

std::string onFiledJson(const std::optional<OnFiledEnd>& onFiled) {
    if (!onFiled) return "null";
    return "{\"exitStatus\":" + optionalNumber(onFiled->end.exitStatus) +
           ",\"signal\":" + optionalNumber(onFiled->end.signal) +
           ",\"timedOut\":" + (onFiled->end.timedOut ? "true" : "false") +
           ",\"error\":" + optionalText(onFiled->error) + "}";
}

std::string lockJson(const std::optional<LibraryLockState>& lock) {
    return lock ? "\"" + std::string(lockStateId(*lock)) + "\"" : "null";
}

}  // namespace

std::string jsonText(std::string_view bytes) {
    std::string out;
    appendJsonString(out, bytes, JsonBytes::kRecoverable);
    return out;
}

namespace {

// A borrowed move's path as the record gives it: absolute, read from the working directory
// the record was made in.
std::string absoluteIn(const RunRecord& record, std::string_view path) {
    return record.workingDirectory.empty() ? std::string(path)
                                           : absoluteLexically(path, record.workingDirectory);
}

// A planned move of a link that was not made: the destination's file system holds none.
bool linkLeft(const RunRecord& record, size_t move) {
    // `move` is an index into `planned`, and a null list means that no link was left. The search
    // is linear and is made anew for each planned move asked about.
    return record.plannedLinksLeft != nullptr &&
           std::find(record.plannedLinksLeft->begin(), record.plannedLinksLeft->end(), move) !=
               record.plannedLinksLeft->end();
}

}  // namespace

void forEachMove(const RunRecord& record,
                 const std::function<void(const std::string& from, const std::string& to,
                                          sorting::MoveReason reason)>& visit) {
    if (record.planned != nullptr) {
        // plannedCarried must not be larger than the deque, whose index operator checks nothing.
        // With plannedCarried 3 and plannedLinksLeft {1}, moves 0 and 2 are visited.
        for (size_t i = 0; i < record.plannedCarried; ++i) {
            if (linkLeft(record, i)) continue;
            const sorting::PlannedMove& move = (*record.planned)[i];
            visit(absoluteIn(record, move.from()), absoluteIn(record, move.to()), move.reason);
        }
    }
    if (record.companions != nullptr) {
        for (const sorting::CarriedMove& move : *record.companions)
            visit(absoluteIn(record, move.from), absoluteIn(record, move.to), move.reason);
    }
    // These belong to the record and are passed on as they stand, without absoluteIn, so whoever
    // fills them has to make the paths absolute first.
    for (const sorting::CarriedMove& move : record.moves) visit(move.from, move.to, move.reason);
}

// Looks through the three lists in the reverse of forEachMove's order; a change to the order there
// has to be made here too.
std::optional<std::string> lastDestination(const RunRecord& record) {
    if (!record.moves.empty()) return record.moves.back().to;
    if (record.companions != nullptr && !record.companions->empty())
        return absoluteIn(record, record.companions->back().to);
    if (record.planned != nullptr) {
        // Counts down with i one above the index, because size_t cannot go below zero. With
        // plannedCarried 3 and index 2 left out, i = 3 is skipped and i = 2 gives the destination
        // of move 1. With plannedCarried 0 the loop does not run.
        for (size_t i = record.plannedCarried; i > 0; --i) {
            if (!linkLeft(record, i - 1)) return absoluteIn(record, (*record.planned)[i - 1].to());
        }
    }
    return std::nullopt;
}

Status writeRecordJson(const RunRecord& record,
                       const std::function<Status(std::string_view piece)>& write) {
    Pieces out(write);
    out.text += "{\"time\":" + jsonText(record.time) +
                ",\"directory\":" + jsonText(record.directory) +
                ",\"event\":" + eventJson(record.event) + ",\"outcome\":\"" +
                std::string(sorting::termsOf(record.outcome).spell.recordId) +
                "\",\"error\":" + optionalText(record.error) + ",\"moves\":";
    TRY(appendMoves(out, record));
    out.text += ",\"created\":" + textArray(record.created) +
                ",\"albumDirectory\":" + optionalText(record.albumDirectory) +
                ",\"left\":" + textArray(record.left) +
                ",\"lookedAgain\":" + (record.lookedAgain ? "true" : "false") +
                ",\"onFiled\":" + onFiledJson(record.onFiled) +
                ",\"libraryLock\":" + lockJson(record.libraryLock) + renamedJson(record.renamed) +
                (record.resumed ? ",\"resumed\":true" : "") + "}\n";
    // Sends what is still in the buffer. A record that never reached a full piece is written here
    // for the first time, in one go.
    return out.flush();
}

std::string recordJson(const RunRecord& record) {
    std::string line;
    const Status written = writeRecordJson(record, [&](std::string_view piece) -> Status {
        line += piece;
        return {};
    });
    (void)written;    // gathering in memory does not fail
    // Relies on writeRecordJson ending its text with exactly one newline, so the string is not
    // empty here.
    line.pop_back();  // the newline
    return line;
}

RunRecord makeRecord(const sorting::RunPlan& plan, const sorting::RunReport& report,
                     std::span<const std::string> created,
                     const std::optional<EventFields>& event) {
    // Without a working directory (removed meanwhile) the paths stay as they were given.
    const std::string workingDirectory = currentDirectory().value_or("");
    const auto absolute = [&](const std::string& path) {
        return workingDirectory.empty() ? path : absoluteLexically(path, workingDirectory);
    };
    RunRecord record;
    record.time = utcTimestamp();
    record.directory = absolute(plan.download);
    record.event = event;
    record.outcome = report.outcome;
    // Set just for a failed status, so a run that went well is written with a null error.
    if (!report.status) record.error = report.status.error().message;
    // Borrowed, and made absolute one at a time as they are written.
    record.workingDirectory = workingDirectory;
    record.planned = &plan.moves;
    record.plannedCarried = report.plannedCarried;
    record.plannedLinksLeft = &report.plannedLinksLeft;
    record.companions = &report.companions;
    // Parents are created before their children, so reading backwards gives the order for removal:
    // /m/A, /m/A/B is recorded as /m/A/B, /m/A.
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
        record.created.push_back(absolute(*it));
    }
    if (plan.albumDirectory) record.albumDirectory = absolute(*plan.albumDirectory);
    record.left = report.left;
    record.lookedAgain = report.lookedAgain;
    record.resumed = plan.resumed;
    // The copy cleans the names only once it is made.
    if (report.outcome != sorting::RunOutcome::kFailed) record.renamed = plan.renamed;
    // Changes the record's own copy, not the plan's. After a failed run the list is empty and
    // nothing happens.
    for (placement::RenamedEntry& entry : record.renamed) {
        entry.from = absolute(entry.from);
        entry.to = absolute(entry.to);
    }
    return record;
}

}  // namespace shelver::driver
