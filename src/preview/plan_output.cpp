#include "preview/plan_output.h"

#include <algorithm>

#include "base/quote.h"
#include "preview/json_writer.h"
#include "preview/tags_report.h"

namespace shelver::preview {

namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

std::string albumFields(const metadata::TrackTags& tags) {
    return "Album " + quoteText(tags.Album) + ", AlbumArtist " + quoteText(tags.AlbumArtist) +
           ", Artist " + quoteText(tags.Artist) + ", Title " + quoteText(tags.Title);
}

void scanText(const Plan& plan, std::string& out) {
    out += "Album tag scan, files in name order:\n";
    bool found = false;
    for (const sorting::ScannedFile& file : plan.trace.files) {
        if (!file.tags) {
            out +=
                "  no tags     " + quoteText(file.path) + ": " + file.tags.error().message + "\n";
        } else if (!file.qualifies) {
            out += "  incomplete  " + quoteText(file.path) + ": empty " +
                   joined(missingAlbumFields(*file.tags)) + "\n";
        } else {
            out += "  album tags  " + quoteText(file.path) + ": " + albumFields(*file.tags) + "\n";
            found = true;
        }
    }
    if (plan.trace.files.empty()) out += "  no file to read (subdirectories are not scanned)\n";
    if (!found) out += "  no file has complete album tags: the download is handed off whole\n";
}

void movesText(const Plan& plan, std::string& out) {
    const bool tagged = plan.fate != DirectoryFate::kHandedOff &&
                        std::any_of(plan.trace.files.begin(), plan.trace.files.end(),
                                    [](const sorting::ScannedFile& f) { return f.qualifies; });
    out += tagged ? "\nMoves, in the order of the run (pass 1: own tags, pass 2: companions):\n"
                  : "\nMoves, in the order of the run:\n";
    if (plan.steps.empty() && !plan.stop) out += "  none\n";
    const auto stepText = [&](const PlanStep& step) {
        out += std::string("  ") + std::string(sorting::termsOf(step.move.reason).spell.label) +
               "  " + quoteText(step.move.from);
        if (!step.companionBecause.empty()) out += " (" + step.companionBecause + ")";
        out += "\n          => " + quoteText(step.move.to) + "\n";
    };
    for (const PlanStep& step : plan.steps) stepText(step);
    if (plan.stop && plan.error) {
        stepText(*plan.stop);
        out += plan.stopAttempted ? "             stops here, the move would fail: "
                                  : "             stops here, refused: ";
        out += *plan.error + "\n";
    }
    if (plan.error && (plan.stop || !plan.steps.empty())) {
        out +=
            "  none of these moves is made: the run foresees its failure and stops before the "
            "first\n";
    }
    if (!plan.left.empty()) {
        out += "\nLeft in place:\n";
        for (const LeftEntry& entry : plan.left) {
            out += std::string("  ") + std::string(sorting::termsOf(entry.because).spell.label) +
                   "  " + quoteText(entry.path) + "\n";
        }
    }
    out += "\nDownload directory: " + std::string(sorting::termsOf(plan.fate).spell.label);
    if (plan.fate == DirectoryFate::kStays) {
        out += plan.looksAgain
                   ? ", not empty after the passes (the run looks again after one second)"
                   : "";
    }
    out += "\n";
}

void scanJson(const Plan& plan, JsonWriter& json) {
    json.key("scan");
    json.beginArray();
    for (const sorting::ScannedFile& file : plan.trace.files) {
        json.beginObject();
        json.key("path");
        json.string(file.path);
        json.key("tags");
        if (file.tags) {
            writeTrackTags(json, *file.tags);
            json.key("missing");
            json.beginArray();
            for (const std::string& name : missingAlbumFields(*file.tags)) json.string(name);
            json.endArray();
        } else {
            json.null();
            json.key("error");
            json.string(file.tags.error().message);
        }
        json.key("qualifies");
        json.boolean(file.qualifies);
        json.endObject();
    }
    json.endArray();
    json.key("albumTagsFrom");
    const auto from = std::find_if(plan.trace.files.begin(), plan.trace.files.end(),
                                   [](const sorting::ScannedFile& file) { return file.qualifies; });
    if (from != plan.trace.files.end()) {
        json.string(from->path);
    } else {
        json.null();
    }
}

// Opens the step's object and writes its fields; the caller may add more and closes it.
void beginStep(const PlanStep& step, JsonWriter& json) {
    json.beginObject();
    json.key("reason");
    json.string(sorting::termsOf(step.move.reason).spell.previewId);
    json.key("pass");
    if (const int pass = sorting::termsOf(step.move.reason).pass; pass != 0) {
        json.number(pass);
    } else {
        json.null();
    }
    json.key("from");
    json.string(step.move.from);
    json.key("to");
    json.string(step.move.to);
    json.key("isDirectory");
    json.boolean(step.move.isDirectory);
    if (!step.companionBecause.empty()) {
        json.key("companionBecause");
        json.string(step.companionBecause);
    }
}

void movesJson(const Plan& plan, JsonWriter& json) {
    json.key("moves");
    json.beginArray();
    for (const PlanStep& step : plan.steps) {
        beginStep(step, json);
        json.endObject();
    }
    json.endArray();
    json.key("stopsAt");
    if (plan.stop && plan.error) {
        beginStep(*plan.stop, json);
        json.key("attempted");
        json.boolean(plan.stopAttempted);
        json.endObject();
    } else {
        json.null();
    }
    json.key("carriedOut");
    json.boolean(!plan.error);
    json.key("leftInPlace");
    json.beginArray();
    for (const LeftEntry& entry : plan.left) {
        json.beginObject();
        json.key("path");
        json.string(entry.path);
        json.key("because");
        json.string(sorting::termsOf(entry.because).spell.previewId);
        json.endObject();
    }
    json.endArray();
    json.key("downloadDirectory");
    json.string(sorting::termsOf(plan.fate).spell.previewId);
    json.key("looksAgain");
    json.boolean(plan.looksAgain);
}

}  // namespace

std::string planText(const Plan& plan) {
    std::string out =
        "Plan of tune-shelver " + quoteText(plan.directory) + " (nothing has been moved)\n\n";
    if (plan.trace.scanned) {
        scanText(plan, out);
        movesText(plan, out);
        out += "\n";
    }
    if (plan.error) {
        out += plan.trace.scanned ? "Outcome: the run fails, exit status 1\n"
                                  : "Outcome: the run fails before the scan, exit status 1\n";
        out += "  ERROR: " + *plan.error + "\n";
    } else {
        out += "Outcome: success, exit status 0\n";
    }
    return out;
}

std::string planJson(const Plan& plan) {
    JsonWriter json;
    json.beginObject();
    json.key("directory");
    json.string(plan.directory);
    json.key("scanned");
    json.boolean(plan.trace.scanned);
    scanJson(plan, json);
    movesJson(plan, json);
    json.key("error");
    if (plan.error) {
        json.string(*plan.error);
    } else {
        json.null();
    }
    json.key("exitStatus");
    json.number(plan.error ? 1 : 0);
    json.endObject();
    return json.finish();
}

}  // namespace shelver::preview
