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

// Appended in place: at 100,000 moves the array is tens of megabytes, which a temporary
// per move and a copy of the whole would each add again.
void appendMoves(std::string& out, const std::vector<sorting::CarriedMove>& moves) {
    out += '[';
    for (size_t i = 0; i < moves.size(); ++i) {
        const sorting::CarriedMove& move = moves[i];
        if (i > 0) out += ',';
        out += "{\"from\":";
        appendJsonString(out, move.from, JsonBytes::kRecoverable);
        out += ",\"to\":";
        appendJsonString(out, move.to, JsonBytes::kRecoverable);
        out += ",\"reason\":\"";
        out += sorting::termsOf(move.reason).spell.recordId;
        out += "\"}";
    }
    out += ']';
}

// Empty when nothing was renamed: the field is left out then.
std::string renamedJson(const std::vector<placement::RenamedEntry>& renamed) {
    if (renamed.empty()) return {};
    std::string out = ",\"renamed\":[";
    for (const placement::RenamedEntry& entry : renamed) {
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

std::string recordJson(const RunRecord& record) {
    // Room for the moves as most are (text that needs no escapes), so the line is not
    // copied as it grows.
    size_t room = 512;
    for (const sorting::CarriedMove& move : record.moves)
        room += move.from.size() + move.to.size() + 48;
    std::string out;
    out.reserve(room);
    out += "{\"time\":" + jsonText(record.time) + ",\"directory\":" + jsonText(record.directory) +
           ",\"event\":" + eventJson(record.event) + ",\"outcome\":\"" +
           std::string(sorting::termsOf(record.outcome).spell.recordId) +
           "\",\"error\":" + optionalText(record.error) + ",\"moves\":";
    appendMoves(out, record.moves);
    out += ",\"created\":" + textArray(record.created) +
           ",\"albumDirectory\":" + optionalText(record.albumDirectory) +
           ",\"left\":" + textArray(record.left) +
           ",\"lookedAgain\":" + (record.lookedAgain ? "true" : "false") +
           ",\"onFiled\":" + onFiledJson(record.onFiled) +
           ",\"libraryLock\":" + lockJson(record.libraryLock) + renamedJson(record.renamed);
    if (record.resumed) out += ",\"resumed\":true";
    out += '}';
    return out;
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
    if (!report.status) record.error = report.status.error().message;
    record.moves.reserve(report.plannedCarried + report.companions.size());
    for (size_t i = 0; i < report.plannedCarried; ++i) {
        if (std::find(report.plannedLinksLeft.begin(), report.plannedLinksLeft.end(), i) !=
            report.plannedLinksLeft.end()) {
            continue;
        }
        const sorting::PlannedMove& move = plan.moves[i];
        record.moves.push_back({move.from, move.to, move.reason});
    }
    record.moves.insert(record.moves.end(), report.companions.begin(), report.companions.end());
    for (sorting::CarriedMove& move : record.moves) {
        move.from = absolute(move.from);
        move.to = absolute(move.to);
    }
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
        record.created.push_back(absolute(*it));
    }
    if (plan.albumDirectory) record.albumDirectory = absolute(*plan.albumDirectory);
    record.left = report.left;
    record.lookedAgain = report.lookedAgain;
    record.resumed = plan.resumed;
    // The copy cleans the names only once it is made.
    if (report.outcome != sorting::RunOutcome::kFailed) record.renamed = plan.renamed;
    for (placement::RenamedEntry& entry : record.renamed) {
        entry.from = absolute(entry.from);
        entry.to = absolute(entry.to);
    }
    return record;
}

}  // namespace shelver::driver
