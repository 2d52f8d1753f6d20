#include "driver/plan_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "base/path.h"
#include "base/sys.h"
#include "base/write_all.h"
#include "placement/placing.h"
#include "placement/temporaries.h"

namespace shelver::driver {

namespace {

constexpr std::string_view kVersionLine = "tune-shelver plan 2\n";
// Written before the folders were recorded: the same lines but those.
constexpr std::string_view kVersion1Line = "tune-shelver plan 1\n";
constexpr std::string_view kEndLine = "end\n";

// The plan's bytes handed to an open file in pieces as they are made: at 100,000 moves the
// whole plan held in memory, grown by doubling, took some 40 MiB at its peak.
class PieceWriter {
  public:
    static constexpr size_t kPiece = size_t{1} << 20;

    PieceWriter(const UniqueFd& fd, const std::string& path) : fd_(fd), path_(path) {
        piece_.reserve(kPiece + 4096);
    }
    PieceWriter& operator+=(std::string_view bytes) {
        piece_ += bytes;
        if (piece_.size() >= kPiece) flush();
        return *this;
    }
    PieceWriter& operator+=(char byte) { return *this += std::string_view(&byte, 1); }
    // The rest written; the first failure, if any.
    Status finish() {
        flush();
        return status_;
    }

  private:
    void flush() {
        written_ += piece_.size();
        // Past the limit no later run would read it: nothing more is written.
        if (status_ && written_ > kPlanFileLimit) status_ = failSystem("write", path_, EFBIG);
        if (status_) status_ = writeAll(fd_, path_, piece_);
        piece_.clear();
    }

    const UniqueFd& fd_;
    const std::string& path_;
    std::string piece_;
    size_t written_ = 0;
    Status status_;
};

template <class Out>
void appendField(Out& out, std::string_view bytes) {
    out += std::to_string(bytes.size());
    out += ':';
    out += bytes;
}

// Reads the bytes of a plan file in order; any mismatch leaves it failed for good.
class PlanReader {
  public:
    explicit PlanReader(std::string_view bytes) : rest_(bytes) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return rest_.empty(); }
    bool literal(std::string_view text) {
        if (!ok_ || !rest_.starts_with(text)) return ok_ = false;
        rest_.remove_prefix(text.size());
        return true;
    }
    bool peek(std::string_view text) const { return ok_ && rest_.starts_with(text); }
    std::string field() { return std::string(fieldView()); }
    // The same as a view of the bytes read.
    std::string_view fieldView() {
        size_t length = 0;
        size_t digits = 0;
        for (; digits < rest_.size() && rest_[digits] >= '0' && rest_[digits] <= '9'; ++digits) {
            // The whole file is bounded, so a longer length can only be broken.
            if (digits == 9) {
                ok_ = false;
                return {};
            }
            length = length * 10 + static_cast<size_t>(rest_[digits] - '0');
        }
        if (!ok_ || digits == 0 || digits >= rest_.size() || rest_[digits] != ':' ||
            rest_.size() - digits - 1 < length) {
            ok_ = false;
            return {};
        }
        const std::string_view out = rest_.substr(digits + 1, length);
        rest_.remove_prefix(digits + 1 + length);
        return out;
    }

  private:
    std::string_view rest_;
    bool ok_ = true;
};

// `prefix` is the download cleaned, with a '/' after it.
std::string belowPrefix(std::string_view path, std::string_view prefix) {
    const std::string clean = cleanLexically(path);
    return clean.starts_with(prefix) ? clean.substr(prefix.size()) : std::string();
}

// belowPrefix as a view into `path`, or into `storage` where the path is not clean already.
std::string_view belowPrefixView(std::string_view path, std::string_view prefix,
                                 std::string& storage) {
    const std::string_view clean = cleanLexicallyView(path, storage);
    return clean.starts_with(prefix) ? clean.substr(prefix.size()) : std::string_view();
}

std::string belowDownload(std::string_view path, std::string_view download) {
    return belowPrefix(path, cleanLexically(download) + "/");
}

template <class Out>
void writePlanText(Out& out, const PlanText& text) {
    out += kVersionLine;
    out += "album-path ";
    appendField(out, text.albumPath);
    out += "\nalbum-directory ";
    appendField(out, text.albumDirectory);
    out += '\n';
    for (const auto& [below, albumPath] : text.folders) {
        out += "folder ";
        appendField(out, below);
        out += ' ';
        appendField(out, albumPath);
        out += '\n';
    }
    for (const auto& [from, to] : text.moves) {
        out += "move ";
        appendField(out, from);
        out += ' ';
        appendField(out, to);
        out += '\n';
    }
    out += kEndLine;
}

template <class Out>
void writeRunPlan(Out& out, const sorting::RunPlan& plan, std::string_view workingDirectory) {
    const auto absolute = [&](std::string_view path) {
        return workingDirectory.empty() ? std::string(path)
                                        : absoluteLexically(path, workingDirectory);
    };
    // The same, as a view into `path` or `storage`: the moves' paths are nearly always
    // absolute and clean already.
    const auto absoluteView = [&](std::string_view path, std::string& storage) -> std::string_view {
        if (workingDirectory.empty()) return path;
        if (!path.empty() && path.front() == '/') return cleanLexicallyView(path, storage);
        storage = absoluteLexically(path, workingDirectory);
        return storage;
    };
    const std::string prefix = cleanLexically(plan.download) + "/";
    out += kVersionLine;
    out += "album-path ";
    appendField(out, plan.albumPath && *plan.albumPath ? absolute(**plan.albumPath) : "");
    out += "\nalbum-directory ";
    appendField(out, plan.albumDirectory ? absolute(*plan.albumDirectory) : "");
    out += '\n';
    for (const sorting::CompanionFolder& folder : plan.folders) {
        if (!folder.heldAudio || !folder.destination) continue;
        const std::string below = belowDownload(folder.path, plan.download);
        // The download's own is the album path above.
        if (below.empty()) continue;
        out += "folder ";
        appendField(out, below);
        out += ' ';
        appendField(out, absolute(*folder.destination));
        out += '\n';
    }
    std::string fromStorage;
    std::string toStorage;
    for (const sorting::PlannedMove& move : plan.moves) {
        out += "move ";
        appendField(out, belowPrefixView(move.from(), prefix, fromStorage));
        out += ' ';
        appendField(out, absoluteView(move.to(), toStorage));
        out += '\n';
    }
    out += kEndLine;
}

}  // namespace

std::string encodePlan(const PlanText& text) {
    std::string out;
    writePlanText(out, text);
    return out;
}

std::string encodeRunPlan(const sorting::RunPlan& plan, std::string_view workingDirectory) {
    std::string out;
    writeRunPlan(out, plan, workingDirectory);
    out.shrink_to_fit();
    return out;
}

namespace {

// Each move of a plan, from and to, as views of its bytes; false stops the reading.
using MoveVisitor = std::function<bool(std::string_view, std::string_view)>;

// decodePlan, each move handed to `onMove` instead of kept when it is given: the moves of a
// plan of 100,000 files took some 23 MiB beside its bytes.
std::optional<PlanText> decodeVisiting(std::string_view bytes, const MoveVisitor& onMove) {
    PlanReader in(bytes);
    PlanText text;
    const bool version1 = in.peek(kVersion1Line);
    in.literal(version1 ? kVersion1Line : kVersionLine);
    in.literal("album-path ");
    text.albumPath = in.field();
    in.literal("\nalbum-directory ");
    text.albumDirectory = in.field();
    in.literal("\n");
    bool foldersRead = true;
    while (!version1 && in.peek("folder ")) {
        in.literal("folder ");
        std::string below = in.field();
        in.literal(" ");
        std::string albumPath = in.field();
        in.literal("\n");
        // A folder of the download, never the download itself, to a place in the library.
        if (below.empty() || below.starts_with('/') || !albumPath.starts_with('/')) {
            foldersRead = false;
        }
        text.folders.emplace_back(std::move(below), std::move(albumPath));
    }
    bool visiting = true;
    while (in.peek("move ")) {
        in.literal("move ");
        const std::string_view from = in.fieldView();
        in.literal(" ");
        const std::string_view to = in.fieldView();
        in.literal("\n");
        if (onMove) {
            if (visiting) visiting = onMove(from, to);
        } else {
            text.moves.emplace_back(from, to);
        }
    }
    in.literal(kEndLine);
    // An album outside the root is no album; the plan of a run gives absolute paths.
    if (!in.ok() || !in.atEnd() || !foldersRead || !text.albumPath.starts_with('/') ||
        !text.albumDirectory.starts_with('/')) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

std::optional<PlanText> decodePlan(std::string_view bytes) {
    return decodeVisiting(bytes, {});
}

PlanText planTextOf(const sorting::RunPlan& plan, std::string_view workingDirectory) {
    const auto absolute = [&](std::string_view path) {
        return workingDirectory.empty() ? std::string(path)
                                        : absoluteLexically(path, workingDirectory);
    };
    PlanText text;
    if (plan.albumPath && *plan.albumPath) text.albumPath = absolute(**plan.albumPath);
    if (plan.albumDirectory) text.albumDirectory = absolute(*plan.albumDirectory);
    for (const sorting::CompanionFolder& folder : plan.folders) {
        if (!folder.heldAudio || !folder.destination) continue;
        std::string below = belowDownload(folder.path, plan.download);
        // The download's own is the album path above.
        if (below.empty()) continue;
        text.folders.emplace_back(std::move(below), absolute(*folder.destination));
    }
    text.moves.reserve(plan.moves.size());
    for (const sorting::PlannedMove& move : plan.moves) {
        text.moves.emplace_back(belowDownload(move.from(), plan.download), absolute(move.to()));
    }
    return text;
}

std::optional<FoundPlan> findPlanFile(const std::string& download) {
    const std::string path = pathJoin({download, kPlanFileName});
    const auto st = lstatPath(path);
    // Not there; or the download cannot be looked into, which its plan tells.
    if (!st) return std::nullopt;
    FoundPlan found;
    // Someone else's file, or a link to one, is no plan of this run's: it stays as it is.
    const auto untrusted = [&] {
        found.warning = path + ": not a plan this user wrote (a link, not a regular file, " +
                        "another user's, or linked elsewhere too), left as it is";
        return found;
    };
    if (!S_ISREG(st->st_mode) || st->st_uid != ::geteuid() || st->st_nlink != 1) {
        return untrusted();
    }
    auto fd = openNoFollow(path);
    if (!fd) return untrusted();
    const auto opened = statOpenFile(*fd, path);
    if (!opened || opened->st_dev != st->st_dev || opened->st_ino != st->st_ino) {
        return untrusted();
    }
    found.own = sorting::OwnFile{std::string(kPlanFileName), st->st_dev, st->st_ino};
    auto bytes = readToEnd(*fd, path, kPlanFileLimit);
    if (bytes) {
        found.text =
            decodeVisiting(*bytes, [](std::string_view, std::string_view) { return true; });
    }
    if (found.text) found.bytes = std::move(bytes).value();
    if (!found.text) {
        found.warning = path + ": not a plan this version reads" +
                        (bytes ? std::string() : " (" + bytes.error().message + ")");
    }
    return found;
}

void forEachPlannedMove(const FoundPlan& found,
                        const std::function<bool(std::string_view, std::string_view)>& visit) {
    if (found.text) (void)decodeVisiting(found.bytes, visit);
}

void sweepPlannedDirectories(const std::string& download, const FoundPlan& found) {
    if (!found.text) return;
    const std::string root = cleanLexically(download);
    placement::sweepStaleTemporaries(root + "/");
    placement::sweepStaleTemporaries(found.text->albumDirectory + "/");
    forEachPlannedMove(found, [&](std::string_view from, std::string_view to) {
        // A directory half copied across, or half removed after its copy, holds some too. A
        // source that is no directory (now) holds none: looked at, each would stay in the
        // sweep's memory of the directories it saw, at 100,000 files some 15 MiB.
        if (!from.empty()) {
            const std::string source = pathJoin({root, from});
            if (const auto st = statPath(source); st && S_ISDIR(st->st_mode)) {
                placement::sweepStaleTemporaries(source + "/");
            }
        }
        placement::sweepStaleTemporaries(std::string(directoryPart(to)));
        return true;
    });
}

namespace {

// Makes the plan's bytes into the writer it is given.
using PlanMaker = std::function<void(PieceWriter&)>;

// A fresh plan, written straight under its name: until it is whole no move has been made, and a
// later run removes a plan cut short as one it cannot read.
Status writeFresh(const std::string& path, const PlanMaker& make) {
    CreateAttempt made = createExclusive(path, 0600);
    switch (made.outcome) {
        case Creation::kDone:
            break;
        case Creation::kExists:
            return placement::alreadyExists(path);
        case Creation::kFailed:
            return std::unexpected(made.error);
    }
    PieceWriter out(made.fd, path);
    make(out);
    Status written = out.finish();
    if (written) written = syncFile(made.fd, path);
    if (written) written = closeFile(made.fd, path);
    if (!written) {
        made.fd.reset();
        (void)removeFile(path);
    }
    return written;
}

// In place of a stopped run's plan, still the file it was when read: written beside it, then
// renamed over it, so that a plan names the album at every moment.
Status writeReplacing(const std::string& path, const PlanMaker& make,
                      const sorting::OwnFile& replacing) {
    placement::Temporary temp = TRY(placement::createTemporaryBeside(path, 0600));
    PieceWriter out(temp.fd(), path);
    make(out);
    TRY(out.finish());
    TRY(syncFile(temp.fd(), path));
    const auto old = lstatPath(path);
    if (!old || old->st_dev != replacing.device || old->st_ino != replacing.inode) {
        return placement::alreadyExists(path);
    }
    if (const RenameAttempt over = renameReplacing(temp.path(), path);
        over.outcome != NoReplaceOutcome::kDone) {
        return std::unexpected(over.error);
    }
    (void)temp.release();
    return {};
}

Result<sorting::OwnFile> keepPlan(const std::string& download, const PlanMaker& make,
                                  const std::optional<sorting::OwnFile>& replacing) {
    const std::string path = pathJoin({download, kPlanFileName});
    TRY(replacing ? writeReplacing(path, make, *replacing) : writeFresh(path, make));
    // On disk before the first move, so that a crash right after finds it.
    syncDirectory(std::string(directoryPart(path)));
    // Looked up under its name: some FUSE file systems number a file anew once renamed.
    const struct stat st = TRY(lstatPath(path));
    return sorting::OwnFile{std::string(kPlanFileName), st.st_dev, st.st_ino};
}

}  // namespace

Result<sorting::OwnFile> keepPlanFile(const std::string& download, const PlanText& text,
                                      const std::optional<sorting::OwnFile>& replacing) {
    return keepPlan(
        download, [&](PieceWriter& out) { writePlanText(out, text); }, replacing);
}

Result<sorting::OwnFile> keepRunPlanFile(const std::string& download, const sorting::RunPlan& plan,
                                         std::string_view workingDirectory,
                                         const std::optional<sorting::OwnFile>& replacing) {
    return keepPlan(
        download, [&](PieceWriter& out) { writeRunPlan(out, plan, workingDirectory); }, replacing);
}

}  // namespace shelver::driver
