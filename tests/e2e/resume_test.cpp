// A run killed part way (SIGKILL, as `docker stop` kills the daemon's scripts), then run
// again: the download ends as an undisturbed run leaves it, with no temporary anywhere; the
// preview between the two shows what the second will do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/path.h"
#include "driver/plan_file.h"
#include "fixtures/aliases.h"
#include "fixtures/files.h"
#include "fixtures/flac_builder.h"
#include "placement/temporaries.h"

namespace shelver {
namespace {

constexpr size_t kPage = 4096;
// "YYYY/MM/DD HH:MM:SS " before each message.
constexpr size_t kStampLength = 20;
constexpr std::string_view kPlanName = ".tune-shelver-plan";
// A temporary as a killed copy leaves it: its name, and no lock on it.
constexpr std::string_view kStaleTemporary = ".tune-shelver-00112233445566ff.part";

// The built tune-shelver with standard error a pipe of one page, filled so far that the
// messages `before` still fit and the next does not: the run blocks in that line's write.
class HeldRun {
  public:
    HeldRun(const std::string& cwd, const std::vector<std::string>& args, const Env& env,
            const Lines& before) {
        size_t taken = 0;
        for (const std::string& message : before) taken += kStampLength + message.size() + 1;
        if (taken >= kPage) throw std::runtime_error("the messages before the hold fill a page");
        int err[2];
        if (::pipe2(err, O_CLOEXEC) != 0 || ::fcntl(err[1], F_SETPIPE_SZ, int(kPage)) < 0) {
            throw std::runtime_error("pipe");
        }
        const std::string filler(kPage - taken, '#');
        if (::write(err[1], filler.data(), filler.size()) != ssize_t(filler.size())) {
            throw std::runtime_error("fill");
        }
        std::vector<std::string> argStore{testing::tuneShelverPath()};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<std::string> envStore;
        for (const auto& [k, v] : env) envStore.push_back(k + "=" + v);
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* v = std::getenv(keep)) envStore.push_back(std::string(keep) + "=" + v);
        }
        std::vector<char*> argv, envp;
        for (std::string& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(err[1], STDERR_FILENO);
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, STDIN_FILENO);
            ::dup2(devnull, STDOUT_FILENO);
            if (::chdir(cwd.c_str()) != 0) ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(err[1]);
        errRead_ = err[0];
    }
    ~HeldRun() {
        kill();
        ::close(errRead_);
    }
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;

    // Waits until the run's main thread is blocked writing to standard error with the pipe
    // full; false when it ended first, or was not held within a minute.
    bool waitHeld() {
        const std::string syscall = "/proc/" + std::to_string(pid_) + "/syscall";
        for (int i = 0; i < 60'000; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            // write(2) is system call 1 on x86-64, here on descriptor 2.
            const std::string text = testing::readFile(syscall);
            int queued = 0;
            if (text.starts_with("1 0x2 ") && ::ioctl(errRead_, FIONREAD, &queued) == 0 &&
                size_t(queued) == kPage) {
                return true;
            }
            ::usleep(1000);
        }
        return false;
    }
    // Sends `signal`, then reads standard error to its end and waits for the run: its log
    // messages (the filler aside), and its exit status.
    Lines stop(int signal, int& status) {
        ::kill(pid_, signal);
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = ::read(errRead_, buf, sizeof buf)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            text.append(buf, size_t(n));
        }
        int wstatus = 0;
        while (::waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        Lines messages;
        const size_t start = text.find_first_not_of('#');
        for (size_t at = start; at != std::string::npos && at < text.size();) {
            const size_t end = text.find('\n', at);
            messages.push_back(text.substr(at + kStampLength, end - at - kStampLength));
            at = end == std::string::npos ? end : end + 1;
        }
        return messages;
    }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int errRead_ = -1;
};

std::string track(const std::string& title, int number, const std::string& album) {
    testing::FlacFile file;
    file.comments = {"TITLE=" + title, "ALBUM=" + album, "ARTIST=Bjork", "ALBUMARTIST=Bjork",
                     "TRACKNUMBER=" + std::to_string(number)};
    file.audioBytes = 512;
    return testing::buildFlac(file);
}

// Every path below `root` whose own name starts as the run's hidden files do.
Lines ownHiddenNames(const std::string& root) {
    Lines found;
    for (const std::string& path : testing::listTree(root)) {
        if (path.find("/.tune-shelver-") != std::string::npos ||
            path.starts_with(".tune-shelver-")) {
            found.push_back(path);
        }
    }
    return found;
}

// One download in its own corner of the test's directory: `dl/Album`, the library `lib`
// and the holding folder `untagged`. Its moves, in order: three tracks by their own tags
// (the third of another album, so its directory is one the companions never go to), then
// the companions `Scans` and `cover.jpg`.
struct Corner {
    std::string base;
    std::string download() const { return base + "/dl/Album"; }
    std::string library() const { return base + "/lib"; }
    std::string holding() const { return base + "/untagged"; }
    std::string plan() const { return download() + "/" + std::string(kPlanName); }
    Env settings() const {
        return testing::librarySettings(library(), "{{.AlbumArtist}}/{{.Album}}",
                                        "{{.Track}} {{.Title}}", holding());
    }
    void writeDownload() const {
        testing::writeFile(download() + "/01.flac", track("Hunter", 1, "Homogenic"));
        testing::writeFile(download() + "/02.flac", track("Joga", 2, "Homogenic"));
        testing::writeFile(download() + "/03.flac", track("Army of Me", 1, "Post"));
        testing::writeFile(download() + "/Scans/back.jpg", "back");
        testing::writeFile(download() + "/cover.jpg", "front");
    }
    RunResult run(std::vector<std::string> args = {}) const {
        args.push_back(download());
        return testing::runIn(base, args, settings());
    }
};

// Where an undisturbed run files the download.
const Lines kFiledTree = {
    "Bjork/",
    "Bjork/Homogenic/",
    "Bjork/Homogenic/1 Hunter.flac",
    "Bjork/Homogenic/2 Joga.flac",
    "Bjork/Homogenic/Scans/",
    "Bjork/Homogenic/Scans/back.jpg",
    "Bjork/Homogenic/cover.jpg",
    "Bjork/Post/",
    "Bjork/Post/1 Army of Me.flac",
};
constexpr size_t kMoves = 5;

class Resume : public ::testing::Test {
  protected:
    // Each corner's name has the length of the reference's, so its log lines do too.
    Corner corner(int k) const { return {tmp / ("k" + std::to_string(k))}; }

    // The messages of an undisturbed run (made once), as the run in `target` logs them.
    Lines referenceMessages(const Corner& target) {
        const Corner reference{tmp / "r0"};
        if (referenceLog_.empty()) {
            reference.writeDownload();
            const RunResult r = reference.run();
            EXPECT_EQ(r.status, 0) << r.stderrText;
            EXPECT_EQ(testing::listTree(reference.library()), kFiledTree);
            referenceLog_ = r.logMessages;
        }
        Lines messages;
        for (std::string message : referenceLog_) {
            for (size_t at; (at = message.find(reference.base)) != std::string::npos;) {
                message.replace(at, reference.base.size(), target.base);
            }
            messages.push_back(message);
        }
        return messages;
    }

    // The run of `c` killed just before its k-th move (1-based): held in the write of that
    // move's progress line.
    void killBeforeMove(const Corner& c, size_t k) {
        Lines messages = referenceMessages(c);
        ASSERT_EQ(messages.size(), kMoves + 1);  // "found tags", then one line per move
        messages.resize(k);
        c.writeDownload();
        HeldRun held(c.base, {c.download()}, c.settings(), messages);
        ASSERT_TRUE(held.waitHeld());
        held.kill();
        ASSERT_TRUE(testing::exists(c.plan()));
    }

    TempDir tmp;

  private:
    Lines referenceLog_;
};

TEST_F(Resume, AKilledRunIsFinishedAsAnUndisturbedOneWouldHaveFiledIt) {
    for (size_t k = 1; k <= kMoves; ++k) {
        SCOPED_TRACE("killed before move " + std::to_string(k));
        const Corner c = corner(int(k));
        ASSERT_NO_FATAL_FAILURE(killBeforeMove(c, k));
        // What a copy across file systems killed half way leaves: in a directory the rest of
        // the run no longer writes into, and inside a companion tree a rename would carry.
        for (const std::string& dir : {c.library() + "/Bjork/Post", c.download() + "/Scans"}) {
            if (testing::exists(dir))
                testing::writeFile(dir + "/" + std::string(kStaleTemporary), "");
        }

        // The preview shows what the next run will do, and changes nothing, not even a temporary.
        const testing::Snapshot before = testing::snapshot(c.base);
        RunOptions preview;
        preview.binary = testing::previewPath();
        preview.args = {c.download()};
        preview.env = c.settings();
        const RunResult shown = testing::runTuneShelver(preview);
        EXPECT_EQ(shown.status, 0) << shown.stderrText;
        EXPECT_NE(shown.stdoutText.find(c.library() + "/Bjork/Homogenic/cover.jpg"),
                  std::string::npos)
            << shown.stdoutText;
        EXPECT_EQ(shown.stdoutText.find(c.holding()), std::string::npos) << shown.stdoutText;
        EXPECT_EQ(testing::snapshot(c.base), before);

        const RunResult r = c.run({"--json"});
        EXPECT_EQ(r.status, 0) << r.stderrText;
        EXPECT_EQ(r.logMessages.front(),
                  "found the plan of a run of this download that was stopped, finishing it");
        EXPECT_NE(r.stdoutText.find(R"(,"resumed":true})"), std::string::npos) << r.stdoutText;
        EXPECT_EQ(testing::listTree(c.library()), kFiledTree);
        EXPECT_FALSE(testing::exists(c.holding()));
        EXPECT_FALSE(testing::exists(c.base + "/dl/Album"));
        EXPECT_EQ(ownHiddenNames(c.base), Lines{});
    }
}

// The Browse layout: audio only in `CD1/` and `CD2/`, each with its cover (the same bytes) and
// its rip log (not). Killed after any move, even once a disc's audio is filed and its folder
// holds companions alone, the next run files those where an undisturbed run files them: they
// follow the disc's album, not the download's with `CD1/` kept below it.
TEST_F(Resume, TheCompanionsOfADiscWhoseAudioWasFiledFollowItsAlbum) {
    struct Browse {
        std::string base;
        std::string download() const { return base + "/dl/Homogenic"; }
        std::string library() const { return base + "/lib"; }
        std::string holding() const { return base + "/untagged"; }
        Env settings() const {
            return testing::librarySettings(library(), "{{.AlbumArtist}}/{{.Album}}",
                                            "{{.Track}} {{.Title}}", holding());
        }
        void writeDownload() const {
            const std::string titles[2][2] = {{"Hunter", "Joga"}, {"Unravel", "Bachelorette"}};
            for (int disc = 1; disc <= 2; ++disc) {
                const std::string dir = download() + "/CD" + std::to_string(disc);
                for (int n = 1; n <= 2; ++n) {
                    testing::writeFile(dir + "/0" + std::to_string(n) + ".flac",
                                       track(titles[disc - 1][n - 1], n, "Homogenic"));
                }
                testing::writeFile(dir + "/cover.jpg", "front");
                testing::writeFile(dir + "/rip.log", "disc " + std::to_string(disc));
            }
        }
    };
    // Each corner's name has the length of the reference's, so its log lines do too.
    const Browse reference{tmp / "b00"};
    reference.writeDownload();
    const RunResult undisturbed =
        testing::runIn(reference.base, {reference.download()}, reference.settings());
    ASSERT_EQ(undisturbed.status, 0) << undisturbed.stderrText;
    const Lines filedTree = testing::listTree(reference.library());
    // The discs' companions join the album itself; the second log, other bytes, goes beside.
    for (const char* path :
         {"Bjork/Homogenic/cover.jpg", "Bjork/Homogenic/rip.log", "Bjork/Homogenic/CD2/rip.log"}) {
        EXPECT_NE(std::find(filedTree.begin(), filedTree.end(), path), filedTree.end()) << path;
    }
    EXPECT_EQ(std::find(filedTree.begin(), filedTree.end(), "Bjork/Homogenic/CD1/"),
              filedTree.end());
    // "found tags", then one line per move.
    const size_t moves = undisturbed.logMessages.size() - 1;
    ASSERT_GE(moves, size_t{8});

    for (size_t k = 1; k <= moves; ++k) {
        SCOPED_TRACE("killed before move " + std::to_string(k));
        std::string name = k < 10 ? "b0" : "b";
        name += std::to_string(k);
        const Browse c{tmp / name};
        Lines messages;
        for (std::string message : undisturbed.logMessages) {
            for (size_t at; (at = message.find(reference.base)) != std::string::npos;) {
                message.replace(at, reference.base.size(), c.base);
            }
            messages.push_back(message);
        }
        messages.resize(k);
        c.writeDownload();
        {
            HeldRun held(c.base, {c.download()}, c.settings(), messages);
            ASSERT_TRUE(held.waitHeld());
            held.kill();
        }
        ASSERT_TRUE(testing::exists(c.download() + "/" + std::string(kPlanName)));

        const RunResult r = testing::runIn(c.base, {c.download()}, c.settings());
        EXPECT_EQ(r.status, 0) << r.stderrText;
        EXPECT_EQ(r.logMessages.front(),
                  "found the plan of a run of this download that was stopped, finishing it");
        EXPECT_EQ(testing::listTree(c.library()), filedTree);
        EXPECT_FALSE(testing::exists(c.holding()));
        EXPECT_FALSE(testing::exists(c.download()));
        EXPECT_EQ(ownHiddenNames(c.base), Lines{});
    }
}

// A run stopped by SIGTERM part way leaves the download half-filed as a killed one does, and
// keeps its plan for the next run.
TEST_F(Resume, ARunStoppedBySignalKeepsItsPlanForTheNext) {
    const Corner c = corner(1);
    Lines messages = referenceMessages(c);
    messages.resize(4);  // held before the first companion
    c.writeDownload();
    HeldRun held(c.base, {c.download()}, c.settings(), messages);
    ASSERT_TRUE(held.waitHeld());
    int status = 0;
    const Lines stopped = held.stop(SIGTERM, status);
    EXPECT_EQ(status, 1);
    ASSERT_FALSE(stopped.empty());
    EXPECT_EQ(stopped.back(), "ERROR: stopped by SIGTERM");
    EXPECT_TRUE(testing::exists(c.plan()));

    const RunResult r = c.run();
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(testing::listTree(c.library()), kFiledTree);
    EXPECT_FALSE(testing::exists(c.holding()));
    EXPECT_EQ(ownHiddenNames(c.base), Lines{});
}

// A crash while the plan was being written, before any move: the next run removes what is
// there of it and files the download afresh.
TEST_F(Resume, APlanCutShortIsRemovedAndTheDownloadFiledAfresh) {
    const Corner c = corner(1);
    ASSERT_NO_FATAL_FAILURE(killBeforeMove(c, 1));
    const std::string plan = testing::readFile(c.plan());
    ASSERT_EQ(::truncate(c.plan().c_str(), off_t(plan.size() / 2)), 0);
    const RunResult r = c.run();
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(r.logMessages.front(), c.plan() + ": not a plan this version reads, removed");
    EXPECT_EQ(testing::listTree(c.library()), kFiledTree);
    EXPECT_FALSE(testing::exists(c.holding()));
    EXPECT_EQ(ownHiddenNames(c.base), Lines{});
}

// slskd sends the event again after a restart: the download, now without audio, is the
// rest of its own album, neither a piece waiting for one nor joined to another.
TEST_F(Resume, UnderAnEventAKilledRunsRestIsNoPieceOfAnotherAlbum) {
    const Corner c = corner(4);
    ASSERT_NO_FATAL_FAILURE(killBeforeMove(c, 4));
    Env env = c.settings();
    env.emplace_back("LIBRARY_JOURNAL", c.base + "/journal.jsonl");
    env.emplace_back("SLSKD_SCRIPT_DATA",
                     R"({"type":"DownloadDirectoryComplete","version":0,"localDirectoryName":")" +
                         c.download() +
                         R"(","remoteDirectoryName":"@@share\\Music\\Homogenic","username":)"
                         R"("listener","id":"e-1"})");
    const RunResult r = testing::runIn(c.base, {}, env);
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(r.stderrText, "");
    EXPECT_EQ(testing::listTree(c.library()), kFiledTree);
    EXPECT_FALSE(testing::exists(c.holding()));
    const std::string journal = testing::readFile(c.base + "/journal.jsonl");
    EXPECT_NE(journal.find(R"("outcome":"filed")"), std::string::npos) << journal;
    EXPECT_NE(journal.find(R"(,"resumed":true})"), std::string::npos) << journal;
}

// The downloads folder may be written by others: a plan file this user did not write alone,
// or one reached through a link, is not followed. The run goes on as if there were none (the
// companions, no audio left, are handed off) and leaves that file as it is.
TEST_F(Resume, APlanFileNotWrittenByThisUserIsNotTrusted) {
    struct Case {
        std::string name;
        bool needsRoot;  // to give the file to another user
        void (*tamper)(const Corner& c);
    };
    const std::vector<Case> cases = {
        {"a symbolic link to a plan", false,
         [](const Corner& c) {
             ASSERT_EQ(::rename(c.plan().c_str(), (c.base + "/elsewhere").c_str()), 0);
             ASSERT_EQ(::symlink((c.base + "/elsewhere").c_str(), c.plan().c_str()), 0);
         }},
        {"another user's", true,
         [](const Corner& c) { ASSERT_EQ(::chown(c.plan().c_str(), 12345, 12345), 0); }},
        {"linked elsewhere too", false,
         [](const Corner& c) {
             ASSERT_EQ(::link(c.plan().c_str(), (c.base + "/elsewhere").c_str()), 0);
         }},
    };
    int n = 0;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        if (tc.needsRoot && ::geteuid() != 0) continue;  // only root gives files away
        const Corner c = corner(++n);
        ASSERT_NO_FATAL_FAILURE(killBeforeMove(c, 4));
        tc.tamper(c);
        const Lines libraryAfterKill = testing::listTree(c.library());

        const RunResult r = c.run();
        EXPECT_EQ(r.status, 0) << r.stderrText;
        EXPECT_EQ(r.logMessages.front(),
                  "WARNING: " + c.plan() +
                      ": not a plan this user wrote (a link, not a regular file, another "
                      "user's, or linked elsewhere too), left as it is");
        EXPECT_EQ(testing::listTree(c.library()), libraryAfterKill);
        EXPECT_EQ(testing::listTree(c.holding()),
                  (Lines{"Album/", "Album/" + std::string(kPlanName), "Album/Scans/",
                         "Album/Scans/back.jpg", "Album/cover.jpg"}));
    }
}

// A plan is followed only into the library: one naming an album or a move's directory that
// does not lie below LIBRARY_ROOT (another library's, a way out through "..", a link below the
// root that leads out) is not taken up, nor is anything outside swept for temporaries; the
// run goes on as if there were none, and leaves the file as it is.
TEST_F(Resume, APlanThatFilesOutsideTheLibraryIsNotTakenUp) {
    struct Case {
        std::string name;
        // Changes the plan's text; returns the place the refusal names.
        std::function<std::string(const Corner&, driver::PlanText&)> tamper;
    };
    const auto elsewhere = [](const Corner& c) { return c.base + "/elsewhere"; };
    const auto moveAlbum = [](driver::PlanText& text, const std::string& album) {
        text.albumPath = album;
        text.albumDirectory = album;
    };
    const std::vector<Case> cases = {
        {"the album of another library",
         [&](const Corner& c, driver::PlanText& text) {
             moveAlbum(text, elsewhere(c) + "/Bjork/Homogenic");
             return text.albumPath;
         }},
        {"a way out through ..",
         [&](const Corner& c, driver::PlanText& text) {
             moveAlbum(text, c.library() + "/../elsewhere/Bjork/Homogenic");
             return text.albumPath;
         }},
        {"a link below the root that leads out",
         [&](const Corner& c, driver::PlanText& text) {
             EXPECT_EQ(::symlink(elsewhere(c).c_str(), (c.library() + "/Linked").c_str()), 0);
             moveAlbum(text, c.library() + "/Linked/Bjork/Homogenic");
             return text.albumPath;
         }},
        {"a move into a directory outside",
         [&](const Corner& c, driver::PlanText& text) {
             text.moves.back().second = elsewhere(c) + "/Bjork/Homogenic/cover.jpg";
             return text.moves.back().second;
         }},
    };
    int n = 0;
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const Corner c = corner(++n);
        ASSERT_NO_FATAL_FAILURE(killBeforeMove(c, 4));
        // A temporary a killed run might have left there, which no sweep may touch.
        const std::string outside = elsewhere(c) + "/Bjork/Homogenic";
        const auto stale = placement::temporaryNameBeside(outside + "/cover.jpg");
        ASSERT_TRUE(stale);
        testing::writeFile(*stale, "not the run's to remove");
        auto text = driver::decodePlan(testing::readFile(c.plan()));
        ASSERT_TRUE(text);
        const std::string place = tc.tamper(c, *text);
        testing::writeFile(c.plan(), driver::encodePlan(*text), 0600);
        const Lines libraryAfterKill = testing::listTree(c.library());
        const std::string warning = "WARNING: " + c.plan() + ": not a plan of this library (" +
                                    place + " lies outside LIBRARY_ROOT " + c.library() +
                                    "), left as it is";

        RunOptions preview;
        preview.binary = testing::previewPath();
        preview.args = {c.download()};
        preview.env = c.settings();
        const RunResult p = testing::runTuneShelver(preview);
        EXPECT_EQ(p.status, 0) << p.stderrText;
        ASSERT_FALSE(p.logMessages.empty());
        EXPECT_EQ(p.logMessages.front(), warning);
        const RunResult r = c.run();
        EXPECT_EQ(r.status, 0) << r.stderrText;
        ASSERT_FALSE(r.logMessages.empty());
        EXPECT_EQ(r.logMessages.front(), warning);
        EXPECT_EQ(testing::listTree(c.library()), libraryAfterKill);
        EXPECT_EQ(testing::listTree(elsewhere(c)),
                  (Lines{"Bjork/", "Bjork/Homogenic/",
                         "Bjork/Homogenic/" + std::string(ownName(*stale))}));
        EXPECT_EQ(testing::listTree(c.holding()),
                  (Lines{"Album/", "Album/" + std::string(kPlanName), "Album/Scans/",
                         "Album/Scans/back.jpg", "Album/cover.jpg"}));
    }
}

// The plan is the run's own: it goes when the run ends, is no entry left in the download,
// and no reason to look again; a hand-off carries none along, and the preview writes none.
TEST_F(Resume, TheRunsPlanLeavesNoTraceInTheDownloadOrTheRecord) {
    const Corner tagged = corner(1);
    tagged.writeDownload();
    testing::writeFile(tagged.download() + "/.keep", "hidden");
    const testing::Snapshot before = testing::snapshot(tmp.path());
    RunOptions preview;
    preview.binary = testing::previewPath();
    preview.args = {tagged.download()};
    preview.env = tagged.settings();
    EXPECT_EQ(testing::runTuneShelver(preview).status, 0);
    EXPECT_EQ(testing::snapshot(tmp.path()), before);

    const RunResult filed = tagged.run({"--json"});
    EXPECT_EQ(filed.status, 0) << filed.stderrText;
    EXPECT_EQ(testing::listTree(tagged.download()), Lines{".keep"});
    EXPECT_NE(filed.stdoutText.find(R"("left":[".keep"],"lookedAgain":false,)"), std::string::npos)
        << filed.stdoutText;
    EXPECT_EQ(filed.stdoutText.find("resumed"), std::string::npos) << filed.stdoutText;

    const Corner untagged = corner(2);
    testing::writeFile(untagged.download() + "/notes.txt", "no tags");
    const RunResult handedOff = untagged.run();
    EXPECT_EQ(handedOff.status, 0) << handedOff.stderrText;
    EXPECT_EQ(testing::listTree(untagged.holding()), (Lines{"Album/", "Album/notes.txt"}));
}

}  // namespace
}  // namespace shelver
