// Costs the pieces of one album add to a run: the journal look-ups over a 1 GiB journal
// (warm, just written), and the library lock untaken, beside a bare open of the directory.
// Prints each case's fastest and median time; the journal cases skip with a note when the
// temporary directory's disk has under 3 GiB free.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/dir_lock.h"
#include "base/sys.h"
#include "driver/journal_lookup.h"
#include "driver/run_record.h"

namespace {

using namespace shelver;

constexpr uint64_t kJournalBytes = 1ull << 30;
constexpr uint64_t kFreeNeeded = 3ull << 30;
constexpr int kUsers = 5000;
constexpr int kMovesPerRun = 14;

std::string workDir;
std::string journalPath;
std::string skipReason;

// A record as a filed run of `user` writes it: an album of kMovesPerRun tracks and a cover.
std::string recordLine(int run, int user, std::string_view outcome) {
    const std::string name = "user" + std::to_string(user);
    const std::string album = "Album Title Number " + std::to_string(run) + " (Deluxe Edition)";
    const std::string dir = "/downloads/" + name + "/" + album;
    const std::string lib =
        "/srv/music/Some Artist " + std::to_string(run % 997) + "/2019 - " + album;
    std::string moves = "[";
    for (int i = 1; i <= kMovesPerRun; ++i) {
        if (moves.size() > 1) moves += ',';
        const std::string track = std::to_string(i) + " Track Title Of Some Length.flac";
        moves += "{\"from\":" + driver::jsonText(dir + "/" + track) +
                 ",\"to\":" + driver::jsonText(lib + "/" + track) + ",\"reason\":\"own-tags\"}";
    }
    moves += "]";
    return "{\"time\":\"2025-03-01T10:00:00Z\",\"directory\":" + driver::jsonText(dir) +
           ",\"event\":{\"id\":\"6a1f0c2e-" + std::to_string(run) +
           "\",\"username\":" + driver::jsonText(name) +
           ",\"remoteDirectoryName\":" + driver::jsonText("@@share\\Music\\" + album) +
           "},\"outcome\":\"" + std::string(outcome) + "\",\"error\":null,\"moves\":" + moves +
           ",\"albumDirectory\":" + driver::jsonText(lib) + ",\"left\":[],\"onFiled\":null}\n";
}

bool makeJournal() {
    char dirTemplate[] = "/tmp/shelver-bench-XXXXXX";
    if (::mkdtemp(dirTemplate) == nullptr) {
        skipReason = "no temporary directory";
        return false;
    }
    workDir = dirTemplate;
    struct statvfs fs {};
    if (::statvfs(workDir.c_str(), &fs) != 0 ||
        static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize < kFreeNeeded) {
        skipReason = "under 3 GiB free below /tmp";
        return false;
    }
    journalPath = workDir + "/journal";
    std::FILE* out = std::fopen(journalPath.c_str(), "w");
    if (out == nullptr) return false;
    uint64_t written = 0;
    // user0 appears in every 50th run, the way one busy peer's downloads are spread over a
    // journal; "nobody" never appears.
    for (int run = 0; written < kJournalBytes; ++run) {
        const int user = run % 50 == 0 ? 0 : 1 + run % (kUsers - 1);
        const std::string text = recordLine(run, user, run % 7 == 0 ? "waiting" : "filed");
        written += std::fwrite(text.data(), 1, text.size(), out);
    }
    // The piece's parent, filed a few runs before the end.
    const std::string parent = recordLine(999999999, 4242, "filed");
    std::fwrite(parent.data(), 1, parent.size(), out);
    for (int run = 0; run < 20; ++run) {
        const std::string text = recordLine(run, 1 + run, "filed");
        std::fwrite(text.data(), 1, text.size(), out);
    }
    return std::fclose(out) == 0;
}

const std::string kParentAlbum = "Album Title Number 999999999 (Deluxe Edition)";

void journalCase(benchmark::State& state, auto&& lookUp) {
    if (journalPath.empty()) {
        state.SkipWithError(skipReason.c_str());
        return;
    }
    for (auto _ : state) {
        auto result = lookUp();
        if (!result) {
            state.SkipWithError(result.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(result);
    }
}

void BM_JournalFiledParentNearTheEnd(benchmark::State& state) {
    journalCase(state, [] {
        return driver::findFiledAlbumOfParent(journalPath, "user4242",
                                              "@@share\\Music\\" + kParentAlbum + "\\Scans");
    });
}

// No match: the whole 64 MiB window is searched, and each of the user's lines decoded.
void BM_JournalFiledParentBusyUserNoMatch(benchmark::State& state) {
    journalCase(state, [] {
        return driver::findFiledAlbumOfParent(journalPath, "user0", "@@share\\Nothing\\Scans");
    });
}

void BM_JournalFiledParentUnknownUser(benchmark::State& state) {
    journalCase(state, [] {
        return driver::findFiledAlbumOfParent(journalPath, "nobody", "@@share\\Music\\A\\B");
    });
}

void BM_JournalWaitingBelowBusyUser(benchmark::State& state) {
    journalCase(state,
                [] { return driver::findWaitingBelow(journalPath, "user0", "@@share\\Music"); });
}

std::string lockDir() {
    static const std::string dir = [] {
        char dirTemplate[] = "/tmp/shelver-bench-lock-XXXXXX";
        return std::string(::mkdtemp(dirTemplate) != nullptr ? dirTemplate : "/tmp");
    }();
    return dir;
}

// The floor the lock is measured against: opening and closing the directory.
void BM_OpenLibraryRootOnly(benchmark::State& state) {
    const std::string dir = lockDir();
    for (auto _ : state) {
        auto fd = openDirectory(dir);
        benchmark::DoNotOptimize(fd);
    }
}

void BM_LockLibraryRootUncontended(benchmark::State& state) {
    const std::string dir = lockDir();
    for (auto _ : state) {
        auto lock = lockDirectory(dir);
        if (!lock || lock->outcome != DirLockOutcome::kLocked) {
            state.SkipWithError("not locked");
            return;
        }
        benchmark::DoNotOptimize(lock);
    }
}

void withStatistics(benchmark::internal::Benchmark* b) {
    b->Repetitions(10)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics(
            "fastest",
            [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_JournalFiledParentNearTheEnd)->Apply(withStatistics);
BENCHMARK(BM_JournalFiledParentBusyUserNoMatch)->Apply(withStatistics);
BENCHMARK(BM_JournalFiledParentUnknownUser)->Apply(withStatistics);
BENCHMARK(BM_JournalWaitingBelowBusyUser)->Apply(withStatistics);
BENCHMARK(BM_OpenLibraryRootOnly)->Apply(withStatistics);
BENCHMARK(BM_LockLibraryRootUncontended)->Apply(withStatistics);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!makeJournal()) std::fprintf(stderr, "journal cases skipped: %s\n", skipReason.c_str());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!journalPath.empty()) ::unlink(journalPath.c_str());
    if (!workDir.empty()) ::rmdir(workDir.c_str());
    ::rmdir(lockDir().c_str());
    return 0;
}
