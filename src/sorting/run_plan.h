// The values a run passes along: its plan (what it would read, move and leave) and its report.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/directory_handle.h"
#include "base/error.h"
#include "metadata/track_tags.h"
#include "placement/tree_names.h"
#include "sorting/own_file.h"
#include "sorting/run_terms.h"

namespace shelver::sorting {

// A text that is empty for nearly every value it is kept in: an empty one costs one pointer,
// where a std::string takes 32 bytes (at 100,000 moves, 2.4 MiB for nothing).
class SparseText {
  public:
    SparseText() = default;
    // Implicit, so that it is assigned as a std::string is.
    SparseText(std::string text)
        : text_(text.empty() ? nullptr : std::make_unique<std::string>(std::move(text))) {}
    SparseText(const SparseText& other) : SparseText(other.text()) {}
    SparseText(SparseText&&) noexcept = default;
    SparseText& operator=(const SparseText& other) {
        if (this != &other) *this = SparseText(other);
        return *this;
    }
    SparseText& operator=(SparseText&&) noexcept = default;

    bool empty() const { return text_ == nullptr; }
    const std::string& text() const {
        static const std::string kNone;
        return text_ != nullptr ? *text_ : kNone;
    }
    bool operator==(std::string_view other) const { return text() == other; }

  private:
    std::unique_ptr<std::string> text_;
};

// One planned move. Its source and destination share one block of text: two strings of
// their own took 64 bytes and two allocations per move (6.6 MiB more at 100,000 moves).
class PlannedMove {
  public:
    // Implicit, so that a move is listed as {from, to, reason, isDirectory, because, taken}.
    PlannedMove(std::string_view from, std::string_view to, MoveReason reason, bool isDirectory,
                SparseText companionBecause = {}, SparseText taken = {})
        : reason(reason),
          isDirectory(isDirectory),
          companionBecause(std::move(companionBecause)),
          taken(std::move(taken)) {
        setPaths(from, to);
    }
    PlannedMove(const PlannedMove& other)
        : reason(other.reason),
          isDirectory(other.isDirectory),
          companionBecause(other.companionBecause),
          taken(other.taken) {
        setPaths(other.from(), other.to());
    }
    PlannedMove(PlannedMove&&) noexcept = default;
    PlannedMove& operator=(const PlannedMove& other) {
        if (this != &other) *this = PlannedMove(other);
        return *this;
    }
    PlannedMove& operator=(PlannedMove&&) noexcept = default;

    // As the pass gave it.
    std::string_view from() const { return {paths_.get(), fromSize_}; }
    // Cleaned, as the real move uses it (cleaning it again changes nothing).
    std::string_view to() const { return {paths_.get() + fromSize_, toSize_}; }

    MoveReason reason;
    bool isDirectory;  // the source's own type
    // For a companion: why its own tags do not name it (a directory, or the reader's reason).
    SparseText companionBecause;
    // The destination it would have had, held by other bytes (or another format of it).
    SparseText taken;

  private:
    void setPaths(std::string_view from, std::string_view to) {
        fromSize_ = static_cast<uint32_t>(from.size());
        toSize_ = static_cast<uint32_t>(to.size());
        paths_ = std::make_unique_for_overwrite<char[]>(from.size() + to.size());
        std::copy(from.begin(), from.end(), paths_.get());
        std::copy(to.begin(), to.end(), paths_.get() + from.size());
    }

    // The paths never move in memory while the move lives: views of them stay valid.
    std::unique_ptr<char[]> paths_;
    uint32_t fromSize_ = 0;
    uint32_t toSize_ = 0;
};

// One file the album tag scan read, and what it made of it.
struct ScannedFile {
    std::string path;
    Result<metadata::TrackTags> tags;  // the reader's outcome
    bool qualifies;
};

// A folder whose entries follow an album as companions: the download, and each subfolder
// with audio below it.
struct CompanionFolder {
    std::string path;  // as the download spells it
    // Where its entries go, not yet cleaned: the album directory of the nearest folder at or
    // above it that holds audio filed by tags (else the download's album's), and the
    // folder's path below that one.
    Result<std::string> destination;
    // Its own name: an entry that meets other bytes goes into a subfolder of that name.
    std::string name;
    // What its entries' moves are told as: companions, or a download joining its album's
    // directory that already holds the download's name.
    MoveReason reason = MoveReason::kCompanion;
    // It held audio of its own (or did when a stopped run of the download planned): its
    // destination is the one its companions follow even once that audio is gone.
    bool heldAudio = false;
};

struct LeftEntry {
    std::string path;
    LeftBecause because;
};

// The album of a stopped run: RunPlan::albumPath and albumDirectory as it planned them.
struct ResumedAlbum {
    std::string albumPath;
    std::string albumDirectory;
    // Each subfolder that held audio, from below the download, with its CompanionFolder
    // destination: its companions still go there once its audio has been filed.
    std::vector<std::pair<std::string, std::string>> folders = {};
};

struct RunPlan {
    std::string download;  // as given
    // The download, opened once when the plan was made: the run lists, reads and moves
    // through it. None when it could not be opened.
    std::shared_ptr<const DirectoryHandle> opened;
    // The settings check and the listing passed, and the scan ran.
    bool scanned = false;
    std::vector<ScannedFile> scan;  // in name order, up to the one that names the album
    std::optional<metadata::TrackTags> albumTags;
    // The album's directory as the path template gives it below LIBRARY_ROOT, not yet
    // cleaned: companions go below it. An error when the template fails.
    std::optional<Result<std::string>> albumPath;
    // FILENAME_LIMIT, for the companions' names when the plan is carried out.
    int64_t nameLimit = 255;
    // The same, cleaned: where the album lies.
    std::optional<std::string> albumDirectory;
    // No file had complete album tags, but those with Album, Artist and Title name one album
    // and one artist: each of them is filed with its Artist as AlbumArtist.
    bool albumArtistFromArtist = false;
    // The folders of pass 2, the download first: where the carrying out moves companions.
    std::vector<CompanionFolder> folders;
    std::optional<std::string> duplicatesRoot;  // LIBRARY_DUPLICATES_ROOT, when set
    std::deque<PlannedMove> moves;              // in the order of the run
    // The first this many moves are pass 1's (or the hand-off): the carrying out makes
    // them as planned, and passes 2 and 3 again on the download as it is then.
    size_t ownTagsSteps = 0;
    // The emptied subfolders the run removes, deepest first.
    std::vector<std::string> removedFolders;
    // The move the plan stops at, if one fails; `attempted` when the failure shows only
    // once the move is tried (no source, no copy possible), not in the checks.
    std::optional<PlannedMove> stop;
    bool stopAttempted = false;
    // The failure the plan foresees: the run ends with it before its first move.
    std::optional<Error> error;
    DirectoryFate fate = DirectoryFate::kStays;
    // The hidden names of the listing, sorted: the second look waits only for others.
    std::vector<std::string> hiddenAtStart;
    // Not empty after the passes, and something in it is new: the run waits and looks again.
    bool looksAgain = false;
    std::vector<LeftEntry> left;  // what stays in the download directory
    // Entries of trees copied to another file system whose names the copy cleans.
    std::vector<placement::RenamedEntry> renamed;
    // The run finishes what a killed run of this download began.
    bool resumed = false;
    // The run's own file in the download (its plan, kept while it moves): no entry of the
    // download, so never listed, and removed just before the emptied directory is.
    std::optional<OwnFile> ownFile;
};

struct CarriedMove {
    std::string from;  // as the pass gave it
    std::string to;    // cleaned, where the entry now lies
    MoveReason reason;
};

// What carrying out a plan did.
struct RunReport {
    RunOutcome outcome = RunOutcome::kFailed;
    Status status;  // the run's error, if it failed
    // The plan's moves carried out: the first this many of RunPlan::moves.
    size_t plannedCarried = 0;
    // Of those, the moves of links not made: the destination's file system holds none.
    std::vector<size_t> plannedLinksLeft;
    // The companions moved on the directory as it was then, in order.
    std::vector<CarriedMove> companions;
    // The names the download directory still held at the end, as last listed.
    std::vector<std::string> left;
    bool lookedAgain = false;  // pass 3 waited a second and looked again
};

}  // namespace shelver::sorting
