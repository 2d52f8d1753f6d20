#include "preview/plan.h"

#include "base/path.h"
#include "sorting/album_scan.h"

namespace shelver::preview {

namespace {

std::string companionBecause(const sorting::PlannedMove& move) {
    if (move.reason != sorting::MoveReason::kCompanion) return {};
    if (move.isDirectory) return "a directory";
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

Plan makePlan(const std::string& directory) {
    Plan plan;
    plan.directory = directory;
    sorting::PlanMover mover;
    if (auto result = sorting::mainPath(directory, mover, &plan.trace); !result) {
        plan.error = std::move(result).error().message;
    }

    bool handedOff = false;
    for (sorting::PlannedMove& move : mover.moves()) {
        handedOff = handedOff || move.reason == sorting::MoveReason::kHandOff;
        std::string because = companionBecause(move);
        plan.steps.push_back({std::move(move), std::move(because)});
    }
    if (const auto& failed = mover.failedMove()) {
        plan.stop = PlanStep{failed->move, companionBecause(failed->move)};
        plan.stopAttempted = failed->attempted;
    }

    if (handedOff) {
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
