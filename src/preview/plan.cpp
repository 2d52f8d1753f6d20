#include "preview/plan.h"

#include "base/path.h"
#include "sorting/album_scan.h"

namespace shelver::preview {

namespace {

std::string companionBecause(const sorting::PlannedMove& move, const sorting::RunTrace& trace) {
    if (move.reason != sorting::MoveReason::kCompanion) return {};
    if (move.isDirectory) return "a directory";
    // Read once by the run; an entry the plan moved in is read here.
    if (const auto found = trace.unreadable.find(move.from); found != trace.unreadable.end()) {
        return "tags not readable: " + found->second;
    }
    const auto tags = sorting::readTagsOfFile(move.from);
    if (!tags) return "tags not readable: " + tags.error().message;
    return {};
}

}  // namespace

std::vector<std::string> missingAlbumFields(const metadata::TrackTags& tags) {
    std::vector<std::string> missing;
    if (tags.Album.empty()) missing.emplace_back("Album");
    if (tags.AlbumArtist.empty()) missing.emplace_back("AlbumArtist");
    if (tags.Artist.empty()) missing.emplace_back("Artist");
    if (tags.Title.empty()) missing.emplace_back("Title");
    return missing;
}

Plan makePlan(const sorting::Settings& settings, const std::string& directory) {
    Plan plan;
    plan.directory = directory;
    sorting::PlanMover mover;
    if (auto result = sorting::planRun(settings, directory, mover, &plan.trace); !result) {
        plan.error = std::move(result).error().message;
    }

    bool handedOff = false;
    for (const sorting::PlannedMove& move : mover.moves()) {
        handedOff = handedOff || move.reason == sorting::MoveReason::kHandOff;
        std::string because = companionBecause(move, plan.trace);
        plan.steps.push_back({move, std::move(because)});
    }
    if (const auto& failed = mover.failedMove()) {
        plan.stop = PlanStep{failed->move, companionBecause(failed->move, plan.trace)};
        plan.stopAttempted = failed->attempted;
    }

    if (plan.error) {
        // A failure the plan foresees stops the run before its first move.
        plan.fate = DirectoryFate::kStays;
        for (const DirEntry& entry : mover.seeded()) {
            plan.left.push_back({pathJoin({directory, entry.name}), entry.name.starts_with('.')
                                                                        ? LeftBecause::kHidden
                                                                        : LeftBecause::kNotMoved});
        }
    } else if (handedOff) {
        plan.fate = DirectoryFate::kHandedOff;
    } else if (mover.removedDirectory()) {
        plan.fate = DirectoryFate::kRemoved;
    } else {
        plan.fate = DirectoryFate::kStays;
        plan.looksAgain = mover.paused();
        // What the planned state still holds, once the run got as far as the scan.
        const auto entries = mover.list(directory);
        if (plan.trace.scanned && entries) {
            for (const DirEntry& entry : *entries) {
                std::string path = pathJoin({directory, entry.name});
                const LeftBecause because = mover.creates(path)           ? LeftBecause::kCreated
                                            : entry.name.starts_with('.') ? LeftBecause::kHidden
                                                                          : LeftBecause::kNotMoved;
                plan.left.push_back({std::move(path), because});
            }
        }
    }
    return plan;
}

}  // namespace shelver::preview
