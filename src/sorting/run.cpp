#include "sorting/run.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/directory_handle.h"
#include "base/log.h"
#include "base/path.h"
#include "base/termination.h"
#include "metadata/tag_batch.h"
#include "placement/clean.h"
#include "placement/fs_traits.h"
#include "placement/same_bytes.h"
#include "sorting/join.h"
#include "sorting/passes.h"
#include "sorting/planned_state.h"
#include "sorting/roots.h"
#include "sorting/second_look.h"

namespace shelver::sorting {

namespace {

// The download opened once; a symbolic link is refused, so that the run never files what
// a link in the downloads folder points to, wherever that is.
Result<DirectoryHandle> openDownload(const std::string& download) {
    auto opened = DirectoryHandle::open(download);
    if (opened) return opened;
    std::string own = download;
    while (own.size() > 1 && own.back() == '/') own.pop_back();
    if (const auto st = lstatPath(own); st && S_ISLNK(st->st_mode)) {
        return fail("download directory " + download +
                    " is a symbolic link; give the directory it points to");
    }
    return opened;
}

// The download's entries as they are now, for a run that stops with nothing planned after.
template <typename Listing>
std::vector<LeftEntry> listedAsLeft(const std::string& download, const Listing& entries) {
    std::vector<LeftEntry> left;
    left.reserve(entries.size());
    for (const auto& entry : entries) {
        left.push_back({pathJoin({download, entry.name}),
                        isHidden(entry.name) ? LeftBecause::kHidden : LeftBecause::kNotMoved});
    }
    return left;
}

// The passes after the listing, on the planned state; the first failure they foresee.
Status planPasses(const Settings& settings, const std::string& download, PlannedState& state,
                  RunPlan& plan, ScanResult& scan, const std::optional<ResumedAlbum>& resumed) {
    Naming naming(settings);
    // A stopped run's album takes in the download's companions, as it took its tracks.
    scan = scanAndPlanOwnTags(download, state.seeded(), naming, state, *plan.opened, resumed);
    TRY(scan.walked);
    plan.albumTags = scan.albumTags;
    plan.albumArtistFromArtist = scan.albumArtistFromArtist;
    if (resumed) {
        // The companions join the tracks the killed run filed, even where none is left here.
        plan.albumPath = resumed->albumPath;
        plan.albumDirectory = resumed->albumDirectory;
    } else if (scan.albumTags) {
        plan.albumPath = naming.albumPath(*scan.albumTags);
        if (*plan.albumPath) plan.albumDirectory = placement::cleanPath(**plan.albumPath);
    }
    if (plan.albumPath) {
        plan.folders = std::move(scan.folders);
        logProgress(scan.albumTags ? "found tags, moving based on tags"
                                   : "no tags found, moving as the stopped run planned");
        TRY(scan.ownTags);
        plan.ownTagsSteps = state.moves().size();
        // Pass 2 starts from the listings the walk read.
        for (auto& [folder, entries] : scan.listings) state.seedBelow(folder, std::move(entries));
        TRY(moveCompanions(plan.folders, plan.nameLimit, state));
        return removeIfEmptied(download, plan.hiddenAtStart, state);
    }
    // A download without album tags moves whole: none of the files moves on its own.
    state.clear();
    logProgress("no tags found, moving to notags folder");
    TRY(doMoveNotags(download, settings, state));
    plan.ownTagsSteps = state.moves().size();
    return {};
}

// A download joining its album: moved whole (true), or, where the album holds its name
// already, merged into that directory by pass 2 with the download as its one folder, then
// removed once emptied by pass 3, as a filed download is (false).
Result<bool> planJoin(const std::string& download, const std::string& albumDirectory,
                      PlannedState& state, RunPlan& plan) {
    const bool whole = TRY(doMoveJoined(download, albumDirectory, state));
    if (whole) {
        plan.ownTagsSteps = state.moves().size();
        return true;
    }
    // The carrying out merges again on the download as it is then, through the same
    // folder: its entries go to the directory joined, as a stopped run's would.
    plan.albumPath = Result<std::string>(joinedPath(download, albumDirectory));
    plan.folders = {joiningFolder(download, albumDirectory)};
    TRY(moveCompanions(plan.folders, plan.nameLimit, state));
    TRY(removeIfEmptied(download, plan.hiddenAtStart, state));
    return false;
}

// Why a companion's own tags do not name it: read once by the scan; an entry the plan
// moved in from elsewhere is read here.
std::string companionBecause(const PlannedMove& move, const ScanResult& scan,
                             const EntryOpener& opener) {
    if (move.reason != MoveReason::kCompanion) return {};
    if (move.isDirectory) return "a directory";
    const auto found = std::lower_bound(scan.unreadable.begin(), scan.unreadable.end(), move.from(),
                                        [](const std::pair<std::string, std::string>& u,
                                           std::string_view p) { return u.first < p; });
    if (found != scan.unreadable.end() && found->first == move.from()) {
        return "tags not readable: " + found->second;
    }
    const auto tags = metadata::readTagsOfFile(std::string(move.from()), opener);
    if (!tags) return "tags not readable: " + tags.error().message;
    return {};
}

// sameBytes on an entry of the download, its identity taken as it is now, so that the
// removal after it finds the very file compared or refuses.
Result<bool> sameIdentified(EntryAt& entry, const std::string& to) {
    const struct stat st = TRY(lstatEntry(entry));
    entry.identity = std::pair{st.st_dev, st.st_ino};
    return placement::sameBytes(entry, to);
}

// Removes a file's entry, checking first that its name still has the file compared.
Status removeIdentifiedFile(const EntryAt& entry) {
    TRY(checkIdentity(entry, "remove"));
    return removeFileEntry(entry);
}

enum class Dropped { kRemoved, kMoved };

// Removes the download's copy of a file the library holds already, when it still does:
// compared again right before, so a destination that changed meanwhile is never trusted.
// One gone since takes the file after all; one of other bytes refuses it.
Result<Dropped> dropCarefully(EntryAt from, const std::string& to, placement::Placer& placer) {
    if (!lstatPath(to)) {
        TRY(placer.move(from, to));
        return Dropped::kMoved;
    }
    // After a stop signal nothing more changes.
    TRY(stopRequested());
    if (!TRY(sameIdentified(from, to))) return std::unexpected(placement::alreadyExistsError(to));
    logProgress("removing \"" + from.shown + "\": the same as \"" + to + "\"");
    TRY(removeIdentifiedFile(from));
    return Dropped::kRemoved;
}

// Carries passes 2 and 3 out on the directory as it is then, noting each move.
class CarryingMover final : public Mover {
  public:
    CarryingMover(const RunPlan& plan, const DirectoryHandle& download, placement::Placer& placer,
                  RunReport& report)
        : plan_(plan), download_(download), placer_(placer), report_(report) {}
    Result<std::vector<DirEntry>> list(const std::string& directory) override {
        auto entries = TRY(download_.list(directory));
        if (directory == plan_.download) {
            dropOwnFile(entries, plan_.ownFile);
            report_.left.clear();
            for (const DirEntry& entry : entries) report_.left.push_back(entry.name);
        }
        return entries;
    }
    Status move(const std::string& from, const std::string& to, MoveReason reason) override {
        return placed(from, placement::cleanPath(to), reason, placement::Destination::kUnchecked);
    }
    Result<bool> moveUnlessTaken(const std::string& from, const std::string& rawTo,
                                 MoveReason reason, std::string_view) override {
        std::string to = placement::cleanPath(rawTo);
        if (statPath(to)) return false;
        TRY(placed(from, std::move(to), reason, placement::Destination::kCheckedAbsent));
        return true;
    }
    Holding holding(const std::string& to) override {
        const auto st = statPath(placement::cleanPath(to));
        if (!st) return Holding::kNothing;
        if (S_ISREG(st->st_mode)) return Holding::kFile;
        if (S_ISDIR(st->st_mode)) return Holding::kDirectory;
        return Holding::kOther;
    }
    Result<bool> dropIfSame(const std::string& from, const std::string& rawTo) override {
        std::string to = placement::cleanPath(rawTo);
        // After a stop signal nothing more changes.
        TRY(stopRequested());
        // What cannot be read is never taken for the same: the entry goes elsewhere instead.
        auto entry = download_.entry(from);
        if (!entry) return false;
        const auto same = sameIdentified(*entry, to);
        if (!same || !*same) return false;
        logProgress("removing \"" + from + "\": the same as \"" + to + "\"");
        TRY(removeIdentifiedFile(*entry));
        report_.companions.push_back({from, std::move(to), MoveReason::kIdentical});
        return true;
    }
    std::optional<std::string> otherFormat(const std::string& to) override {
        for (std::string& path : otherFormatPaths(placement::cleanPath(to))) {
            if (lstatPath(path)) return std::move(path);
        }
        return std::nullopt;
    }
    void removeIfEmpty(const std::string& directory) override {
        // After a stop signal nothing more changes; the run ends as stopped after the pass.
        if (!stopRequested()) return;
        // Not empty, or gone: it stays as it is, and the download with it. Removed relative
        // to its parent, opened without following a link.
        if (auto entry = download_.entry(directory)) (void)removeEmptyDirectoryEntry(*entry);
    }
    Status removeDirectory(const std::string& directory) override {
        // After a stop signal nothing more changes.
        TRY(stopRequested());
        if (plan_.ownFile) TRY(removeOwnFile(directory, *plan_.ownFile));
        TRY(removeEmptyDirectoryEntry(TRY(download_.entry(directory))));
        report_.left.clear();
        return {};
    }
    void pause() override {
        report_.lookedAgain = true;
        sleepOneSecondUnlessStopped();
    }

  private:
    Status placed(const std::string& from, std::string to, MoveReason reason,
                  placement::Destination known) {
        if (auto moved = placer_.move(TRY(download_.entry(from)), to, known); !moved) {
            // A file system without symbolic links (exFAT, FAT) cannot hold a link
            // companion: it stays in the download, as an entry left, and the run goes on.
            if (placement::refusesLinks(moved.error(), to)) return {};
            return moved;
        }
        report_.companions.push_back({from, std::move(to), reason});
        return {};
    }

    const RunPlan& plan_;
    const DirectoryHandle& download_;
    placement::Placer& placer_;
    RunReport& report_;
};

// A run that failed part way: what the download holds now.
void noteLeft(const DirectoryHandle& download, RunReport& report) {
    report.left.clear();
    if (auto entries = download.list(download.path())) {
        for (const DirEntry& entry : *entries) report.left.push_back(entry.name);
    }
}

// Links the library's file system cannot hold stay, and so does the directory that holds them.
void noteLinksLeft(const std::vector<std::string>& links, RunPlan& plan) {
    if (links.empty()) return;
    for (const std::string& link : links) {
        const auto listed = std::find_if(plan.left.begin(), plan.left.end(),
                                         [&](const LeftEntry& e) { return e.path == link; });
        if (listed != plan.left.end()) {
            listed->because = LeftBecause::kLinkNotHeld;
        } else {
            plan.left.push_back({link, LeftBecause::kLinkNotHeld});
        }
    }
    if (plan.fate == DirectoryFate::kRemoved) {
        plan.fate = DirectoryFate::kStays;
        plan.looksAgain = true;
    }
}

// A link left inside a directory of the download is named by its path below the download,
// in place of the directory's own name.
void reportLinksLeft(const std::string& download, const std::vector<std::string>& links,
                     RunReport& report) {
    const std::string prefix = download.ends_with('/') ? download : download + "/";
    for (const std::string& link : links) {
        if (!link.starts_with(prefix)) continue;
        const std::string rel = link.substr(prefix.size());
        const size_t slash = rel.find('/');
        if (slash == std::string::npos) continue;  // listed under its own name already
        const std::string top = rel.substr(0, slash);
        const auto listed = std::find(report.left.begin(), report.left.end(), top);
        if (listed != report.left.end()) {
            *listed = rel;
        } else {
            report.left.push_back(rel);
        }
    }
}

}  // namespace

RunPlan unplannedRun(const std::string& download, Error error) {
    RunPlan plan;
    plan.download = download;
    plan.error = std::move(error);
    // Gone, or never a directory: nothing left.
    if (const auto entries = listDirectory(download)) plan.left = listedAsLeft(download, *entries);
    return plan;
}

RunPlan planRun(const Settings& settings, const std::string& download, const PlanInputs& inputs) {
    if (auto refused = refuseRootsAsDownload(download, settings); !refused) {
        return unplannedRun(download, std::move(refused).error());
    }
    RunPlan plan;
    plan.download = download;
    plan.nameLimit = settings.filenameLimit;
    auto opened = openDownload(download);
    if (!opened) {
        plan.error = std::move(opened).error();
        return plan;
    }
    plan.opened = std::make_shared<const DirectoryHandle>(std::move(opened).value());
    auto entries = plan.opened->list(download);
    if (!entries) {
        plan.error = std::move(entries).error();
        return plan;
    }
    dropOwnFile(*entries, inputs.ownFile);
    plan.ownFile = inputs.ownFile;
    plan.resumed = inputs.resumed.has_value();
    // A killed run may have moved everything but the directory itself.
    if (entries->empty() && !inputs.resumed) {
        plan.error = fail("no files found").error();
        return plan;
    }
    plan.hiddenAtStart = hiddenNames(*entries);
    PlannedState state;
    state.limitNames(settings.filenameLimit);
    state.keepModes(settings.modes);
    state.seed(download, std::move(entries).value(), plan.opened->status().st_dev);
    state.reachThrough(plan.opened.get());
    plan.scanned = true;
    ScanResult scan;
    bool joinedWhole = false;
    if (inputs.joinInto) {
        plan.albumDirectory = *inputs.joinInto;
        if (auto joined = planJoin(download, *inputs.joinInto, state, plan); !joined) {
            plan.error = std::move(joined).error();
        } else {
            joinedWhole = *joined;
        }
    } else if (auto planned = planPasses(settings, download, state, plan, scan, inputs.resumed);
               !planned) {
        plan.error = std::move(planned).error();
    }
    plan.scan = std::move(scan.files);

    const bool handedOff = !plan.albumPath;
    if (plan.error) {
        // A failure the plan foresees stops the run before its first move.
        plan.fate = DirectoryFate::kStays;
        plan.left = listedAsLeft(download, state.seeded());
    } else if (joinedWhole) {
        plan.fate = DirectoryFate::kJoined;
    } else if (handedOff) {
        plan.fate = DirectoryFate::kHandedOff;
    } else if (state.removedDirectory()) {
        plan.fate = DirectoryFate::kRemoved;
    } else {
        plan.fate = DirectoryFate::kStays;
        plan.looksAgain = state.paused();
        // What the planned state still holds.
        if (const auto left = state.list(download)) {
            for (const DirEntry& entry : *left) {
                std::string path = pathJoin({download, entry.name});
                const LeftBecause because = state.creates(path)    ? LeftBecause::kCreated
                                            : isHidden(entry.name) ? LeftBecause::kHidden
                                                                   : LeftBecause::kNotMoved;
                plan.left.push_back({std::move(path), because});
            }
        }
    }
    if (!plan.error) noteLinksLeft(state.linksLeft(), plan);
    if (const auto& failed = state.failedMove()) {
        plan.stop = failed->move;
        plan.stop->companionBecause = companionBecause(*plan.stop, scan, *plan.opened);
        plan.stopAttempted = failed->attempted;
    }
    plan.removedFolders = state.removedFolders();
    plan.duplicatesRoot = settings.duplicatesRoot;
    if (!plan.error) plan.renamed = state.renamed();
    plan.moves = state.takeMoves();
    for (PlannedMove& move : plan.moves) {
        move.companionBecause = companionBecause(move, scan, *plan.opened);
    }
    return plan;
}

RunReport carryOut(const RunPlan& plan, placement::Placer& placer) {
    RunReport report;
    if (plan.error) {
        report.status = std::unexpected(*plan.error);
        for (const LeftEntry& entry : plan.left) report.left.emplace_back(ownName(entry.path));
        return report;
    }
    const DirectoryHandle& download = *plan.opened;
    const auto failed = [&](Error error) {
        report.status = std::unexpected(std::move(error));
        noteLeft(download, report);
        return report;
    };
    // Files crossing to another file system are synced together, not each waited for
    // before the next is copied; the count is of moves made whole, of links left and of
    // copies dropped.
    const size_t madeBefore = placer.made();
    size_t linksLeft = 0;
    size_t dropped = 0;
    const auto carried = [&] { return placer.made() - madeBefore + linksLeft + dropped; };
    placer.startBatch();
    // Companions are moved from the directory as it is once pass 1 is done.
    for (size_t i = 0; i < plan.ownTagsSteps && i < plan.moves.size(); ++i) {
        const PlannedMove& move = plan.moves[i];
        auto from = download.entry(move.from());
        if (!from) {
            // The copies waiting before it come first, and so does their failure.
            const Status settled = placer.finishBatch();
            report.plannedCarried = carried();
            return failed(settled ? std::move(from).error() : settled.error());
        }
        if (move.reason == MoveReason::kIdentical) {
            // The copies before it are placed first, so that the count never takes in a
            // removal after a copy that failed.
            const Status settled = placer.finishBatch();
            report.plannedCarried = carried();
            if (!settled) return failed(settled.error());
            placer.startBatch();
            auto done = dropCarefully(*from, std::string(move.to()), placer);
            if (!done) {
                (void)placer.finishBatch();
                report.plannedCarried = carried();
                return failed(std::move(done).error());
            }
            if (*done == Dropped::kRemoved) ++dropped;
            continue;
        }
        const std::string to(move.to());
        if (auto moved = placer.move(*from, to, placement::Destination::kCheckedAbsent); !moved) {
            if (!placement::refusesLinks(moved.error(), to)) {
                (void)placer.finishBatch();  // settled already by the failed move
                report.plannedCarried = carried();
                return failed(std::move(moved).error());
            }
            report.plannedLinksLeft.push_back(carried());
            ++linksLeft;
        }
    }
    const Status settled = placer.finishBatch();
    report.plannedCarried = carried();
    if (!settled) return failed(settled.error());
    if (plan.fate == DirectoryFate::kJoined) {
        // As for the hand-off: a stop signal during the join ends the run as stopped.
        if (auto stop = stopRequested(); !stop) {
            report.status = std::unexpected(std::move(stop).error());
            return report;
        }
        // The album is filed already; this piece of it is now too.
        report.outcome = RunOutcome::kFiled;
        return report;
    }
    if (!plan.albumPath) {
        // A stop signal that came during the hand-off: done, but the run still ends as
        // stopped. The download is elsewhere now, so nothing is left.
        if (auto stop = stopRequested(); !stop) {
            report.status = std::unexpected(std::move(stop).error());
            return report;
        }
        report.outcome = RunOutcome::kHandedOff;
        if (!placer.linksLeft().empty()) noteLeft(download, report);
        reportLinksLeft(plan.download, placer.linksLeft(), report);
        return report;
    }
    if (auto stop = stopRequested(); !stop) return failed(std::move(stop).error());
    CarryingMover carrying(plan, download, placer, report);
    if (auto moved = moveCompanions(plan.folders, plan.nameLimit, carrying); !moved) {
        return failed(std::move(moved).error());
    }
    if (auto removed = removeIfEmptied(plan.download, plan.hiddenAtStart, carrying); !removed) {
        return failed(std::move(removed).error());
    }
    if (auto stop = stopRequested(); !stop) return failed(std::move(stop).error());
    report.outcome = RunOutcome::kFiled;
    reportLinksLeft(plan.download, placer.linksLeft(), report);
    return report;
}

}  // namespace shelver::sorting
