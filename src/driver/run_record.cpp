#include "driver/run_record.h"

#include "base/clock.h"
#include "base/json_string.h"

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

std::string movesJson(const std::vector<sorting::CarriedMove>& moves) {
    std::string out = "[";
    for (const sorting::CarriedMove& move : moves) {
        if (out.size() > 1) out += ',';
        out += "{\"from\":" + jsonText(move.from) + ",\"to\":" + jsonText(move.to) +
               ",\"reason\":\"" + std::string(sorting::termsOf(move.reason).spell.recordId) + "\"}";
    }
    return out + "]";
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

}  // namespace

std::string jsonText(std::string_view bytes) {
    std::string out;
    appendJsonString(out, bytes, JsonBytes::kRecoverable);
    return out;
}

std::string recordJson(const RunRecord& record) {
    return "{\"time\":" + jsonText(record.time) + ",\"directory\":" + jsonText(record.directory) +
           ",\"event\":" + eventJson(record.event) + ",\"outcome\":\"" +
           std::string(sorting::termsOf(record.outcome).spell.recordId) +
           "\",\"error\":" + optionalText(record.error) + ",\"moves\":" + movesJson(record.moves) +
           ",\"albumDirectory\":" + optionalText(record.albumDirectory) +
           ",\"left\":" + textArray(record.left) + ",\"onFiled\":" + onFiledJson(record.onFiled) +
           renamedJson(record.renamed) + "}";
}

RunRecord makeRecord(const sorting::RunPlan& plan, const sorting::RunReport& report,
                     const std::optional<EventFields>& event) {
    RunRecord record;
    record.time = utcTimestamp();
    record.directory = plan.download;
    record.event = event;
    record.outcome = report.outcome;
    if (!report.status) record.error = report.status.error().message;
    record.moves.reserve(report.plannedCarried + report.companions.size());
    for (size_t i = 0; i < report.plannedCarried; ++i) {
        const sorting::PlannedMove& move = plan.moves[i];
        record.moves.push_back({move.from, move.to, move.reason});
    }
    record.moves.insert(record.moves.end(), report.companions.begin(), report.companions.end());
    record.albumDirectory = plan.albumDirectory;
    record.left = report.left;
    // The copy cleans the names only once it is made.
    if (report.outcome != sorting::RunOutcome::kFailed) record.renamed = plan.renamed;
    return record;
}

}  // namespace shelver::driver
