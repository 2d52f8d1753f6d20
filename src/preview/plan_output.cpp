/*
 * Renders a finished plan either as text for a reader or as one JSON document. Both forms take the
 * outcome from the same place: a plan with an error counts as failed, with exit status 1, even
 * when it lists moves. The text goes from the scan to the moves to the outcome and drops the first
 * two when the scan was not reached, while the JSON writes its keys for them regardless. The
 * helpers append to a string or writer the caller owns, so their order of calls is the order of
 * the output.
 */
#include "preview/plan_output.h"

#include <algorithm>

#include "base/quote.h"
#include "preview/json_writer.h"
#include "preview/tags_report.h"
#include "sorting/passes.h"

namespace shelver::preview {

namespace {

// The separator depends on whether anything has been written yet: Album and Title give "Album,
// Title", and an empty list gives an empty string.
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
    out +=
        "Album tag scan, files in name order, the download's own first, then each folder "
        "below it:\n";
    // Set only by a file that qualifies; it decides whether one of the closing lines below
    // explains what happens without one.
    bool found = false;
    for (const sorting::ScannedFile& file : plan.scan) {
        // The failure has to be tested first: the branches below dereference the tags, and the
        // error exists only when they are absent.
        if (!file.tags) {
            out +=
                "  no tags     " + quoteText(file.path) + ": " + file.tags.error().message + "\n";
        } else if (!file.qualifies) {
            out += "  incomplete  " + quoteText(file.path) + ": empty " +
                   joined(sorting::missingAlbumFields(*file.tags)) + "\n";
        } else {
            out += "  album tags  " + quoteText(file.path) + ": " + albumFields(*file.tags) + "\n";
            found = true;
        }
    }
    if (plan.scan.empty()) out += "  no file to read\n";
    if (!found && plan.albumArtistFromArtist) {
        out +=
            "  no file has complete album tags, but those with Album, Artist and Title name one "
            "album and one artist: each is filed with its Artist as AlbumArtist\n";
    } else if (!found) {
        out += "  no file has complete album tags: the download is handed off whole\n";
    }
}

void movesText(const Plan& plan, std::string& out) {
    const bool tagged = plan.fate != DirectoryFate::kHandedOff &&
                        std::any_of(plan.scan.begin(), plan.scan.end(),
                                    [](const sorting::ScannedFile& f) { return f.qualifies; });
    out += tagged ? "\nMoves, in the order of the run (pass 1: own tags, pass 2: companions):\n"
                  : "\nMoves, in the order of the run:\n";
    if (plan.duplicatesRoot) {
        out +=
            "  (audio that would land on other bytes or beside another format of itself goes "
            "below LIBRARY_DUPLICATES_ROOT " +
            quoteText(*plan.duplicatesRoot) + ")\n";
    }
    // A plan that stops at its very first step has no moves, yet that step is still to be shown,
    // so "none" is held back.
    if (plan.moves.empty() && !plan.stop) out += "  none\n";
    // Shared by the planned moves and the step the run stops at, so both read alike.
    const auto stepText = [&](const sorting::PlannedMove& move) {
        out += std::string("  ") + std::string(sorting::termsOf(move.reason).spell.label) + "  " +
               quoteText(move.from());
        if (!move.companionBecause.empty()) out += " (" + move.companionBecause.text() + ")";
        out += "\n          => " + quoteText(move.to()) + "\n";
        // Tested before `taken`, so a step whose file is filed already reports the removal and
        // never the line about other bytes.
        if (move.reason == sorting::MoveReason::kIdentical) {
            out += "             filed already: the download's copy is removed\n";
        } else if (!move.taken.empty()) {
            out += "             beside " + quoteText(move.taken.text()) +
                   ", which holds other bytes\n";
        }
    };
    for (const sorting::PlannedMove& move : plan.moves) stepText(move);
    // Both are needed: the step comes from `stop`, the reason printed after it from `error`.
    if (plan.stop && plan.error) {
        stepText(*plan.stop);
        out += plan.stopAttempted ? "             stops here, the move would fail: "
                                  : "             stops here, refused: ";
        out += plan.error->message + "\n";
    }
    // An error makes the whole list hypothetical, even without a stop: three moves and an error
    // get this line, an error with nothing listed above does not.
    if (plan.error && (plan.stop || !plan.moves.empty())) {
        out +=
            "  none of these moves is made: the run foresees its failure and stops before the "
            "first\n";
    }
    if (!plan.removedFolders.empty()) {
        out += "\nEmptied folders removed:\n";
        for (const std::string& folder : plan.removedFolders)
            out += "  " + quoteText(folder) + "\n";
    }
    if (!plan.left.empty()) {
        out += "\nLeft in place:\n";
        for (const sorting::LeftEntry& entry : plan.left) {
            out += std::string("  ") + std::string(sorting::termsOf(entry.because).spell.label) +
                   "  " + quoteText(entry.path) + "\n";
        }
    }
    // Written for each fate; only a directory that stays can get the addition about looking again.
    out += "\nDownload directory: " + std::string(sorting::termsOf(plan.fate).spell.label);
    if (plan.fate == DirectoryFate::kStays) {
        out += plan.looksAgain
                   ? ", not empty after the passes (the run looks again after one second)"
                   : "";
    }
    out += "\n";
}

// Writes members into the object the caller has open. A file carries "missing" when its tags were
// read and "error" when they were not, with "tags" null in the second case.
void scanJson(const Plan& plan, JsonWriter& json) {
    json.key("scan");
    json.beginArray();
    for (const sorting::ScannedFile& file : plan.scan) {
        json.beginObject();
        json.key("path");
        json.string(file.path);
        json.key("tags");
        if (file.tags) {
            writeTrackTags(json, *file.tags);
            json.key("missing");
            json.beginArray();
            for (const std::string& name : sorting::missingAlbumFields(*file.tags))
                json.string(name);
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
    json.key("albumArtistFromArtist");
    json.boolean(plan.albumArtistFromArtist);
    json.key("albumTagsFrom");
    // Without a complete file, the first with Album, Artist and Title when its Artist stands in.
    const auto from =
        std::find_if(plan.scan.begin(), plan.scan.end(), [&](const sorting::ScannedFile& file) {
            // The search ends at the first file in scan order that passes either test. Say no file
            // qualifies, the first lacks Album and the second has Album, Artist and Title: with
            // the flag set the second's path is written, without it null. AlbumArtist is not
            // tested, as the Artist stands in for it.
            if (file.qualifies) return true;
            return plan.albumArtistFromArtist && file.tags && !file.tags->Album.empty() &&
                   !file.tags->Artist.empty() && !file.tags->Title.empty();
        });
    if (from != plan.scan.end()) {
        json.string(from->path);
    } else {
        json.null();
    }
}

// Opens the step's object and writes its fields; the caller may add more and closes it.
void beginStep(const sorting::PlannedMove& move, JsonWriter& json) {
    json.beginObject();
    json.key("reason");
    json.string(sorting::termsOf(move.reason).spell.previewId);
    json.key("pass");
    // A pass of 0 marks a reason that belongs to no numbered pass; it is written as null so that
    // scripts do not take it for a pass.
    if (const int pass = sorting::termsOf(move.reason).pass; pass != 0) {
        json.number(pass);
    } else {
        json.null();
    }
    json.key("from");
    json.string(move.from());
    json.key("to");
    json.string(move.to());
    json.key("isDirectory");
    json.boolean(move.isDirectory);
    // This key and "taken" are omitted when empty, unlike "pass", which is always present: a
    // script has to test whether they exist.
    if (!move.companionBecause.empty()) {
        json.key("companionBecause");
        json.string(move.companionBecause.text());
    }
    if (!move.taken.empty()) {
        json.key("taken");
        json.string(move.taken.text());
    }
}

void movesJson(const Plan& plan, JsonWriter& json) {
    json.key("moves");
    json.beginArray();
    for (const sorting::PlannedMove& move : plan.moves) {
        beginStep(move, json);
        json.endObject();
    }
    json.endArray();
    json.key("stopsAt");
    // The same condition as in the text. The object stays open after beginStep so that "attempted"
    // can join it, which entries of "moves" do not have.
    if (plan.stop && plan.error) {
        beginStep(*plan.stop, json);
        json.key("attempted");
        json.boolean(plan.stopAttempted);
        json.endObject();
    } else {
        json.null();
    }
    // Speaks of the run, not the preview: with two moves planned and then an error, "moves" holds
    // both and this is false.
    json.key("carriedOut");
    json.boolean(!plan.error);
    json.key("leftInPlace");
    json.beginArray();
    // Before the scan the run has looked at nothing it would leave.
    for (const sorting::LeftEntry& entry :
         plan.scanned ? plan.left : std::vector<sorting::LeftEntry>{}) {
        json.beginObject();
        json.key("path");
        json.string(entry.path);
        json.key("because");
        json.string(sorting::termsOf(entry.because).spell.previewId);
        json.endObject();
    }
    json.endArray();
    json.key("removedFolders");
    json.beginArray();
    for (const std::string& folder : plan.removedFolders) json.string(folder);
    json.endArray();
    json.key("duplicatesRoot");
    if (plan.duplicatesRoot) {
        json.string(*plan.duplicatesRoot);
    } else {
        json.null();
    }
    json.key("downloadDirectory");
    json.string(sorting::termsOf(plan.fate).spell.previewId);
    // Written whatever the fate, whereas the text mentions it only for a directory that stays.
    json.key("looksAgain");
    json.boolean(plan.looksAgain);
}

}  // namespace

std::string planText(const Plan& plan) {
    std::string out =
        "Plan of tune-shelver " + quoteText(plan.download) + " (nothing has been moved)\n\n";
    // Without a scan there is nothing to list, so the outcome follows the title directly.
    if (plan.scanned) {
        scanText(plan, out);
        movesText(plan, out);
        out += "\n";
    }
    if (plan.error) {
        out += plan.scanned ? "Outcome: the run fails, exit status 1\n"
                            : "Outcome: the run fails before the scan, exit status 1\n";
        // A message already shown at the stopping step is repeated here, so the outcome can be
        // read by itself.
        out += "  ERROR: " + plan.error->message + "\n";
    } else {
        out += "Outcome: success, exit status 0\n";
    }
    return out;
}

// The top-level keys are the same for every plan, scanned or not, with null or an empty array
// where there is nothing to tell; scripts need not check for their presence.
std::string planJson(const Plan& plan) {
    JsonWriter json;
    json.beginObject();
    json.key("directory");
    json.string(plan.download);
    json.key("scanned");
    json.boolean(plan.scanned);
    scanJson(plan, json);
    movesJson(plan, json);
    json.key("error");
    if (plan.error) {
        json.string(plan.error->message);
    } else {
        json.null();
    }
    json.key("exitStatus");
    // Derived from the error alone, as in the text, so "error" and "exitStatus" cannot disagree.
    json.number(plan.error ? 1 : 0);
    json.endObject();
    return json.finish();
}

}  // namespace shelver::preview
