// Reading many files' tags at once gives what reading them one after the other gives.
#include "metadata/tag_batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/files.h"
#include "fixtures/flac_builder.h"
#include "fixtures/id3_builder.h"
#include "fixtures/mp4_builder.h"
#include "fixtures/ogg_builder.h"
#include "fixtures/track_tags_printer.h"

namespace shelver::metadata {
namespace {

// "" for tags that were read, else the failure.
std::string failureOf(const Result<TrackTags>& r) {
    return r ? "" : r.error().message;
}

// Every format, damaged and unreadable files among them, more files than reads in flight,
// a FIFO and the same file twice.
std::vector<std::string> mixedFiles(const testing::TempDir& dir) {
    std::vector<std::string> paths;
    for (int i = 0; i < 120; ++i) {
        const std::string number = std::to_string(i);
        const std::string title = "title " + number;
        const std::string path = dir / number;
        TrackTags values;
        values.Title = title;
        values.Track = i;
        switch (i % 8) {
            case 0:
                testing::writeFile(path, testing::mp3WithValues(3, values, 1000));
                break;
            case 1:
                testing::writeFile(path, testing::buildFlac({.comments = {"TITLE=" + title}}));
                break;
            case 2:
                testing::writeFile(path, testing::buildOgg({.codec = testing::OggCodec::kOpus,
                                                            .comments = {"TITLE=" + title}}));
                break;
            case 3: {
                testing::mp4::Tags tags;
                tags.title = title;
                testing::writeFile(path, testing::mp4::buildM4a(tags));
                break;
            }
            case 4:
                testing::writeFile(
                    path, testing::buildFlac({.comments = {"TITLE=" + title}}).substr(0, 50));
                break;
            case 5:
                testing::writeFile(path, "short");
                break;
            case 6:
                testing::makeDirs(path);
                break;
            case 7:
                break;  // no such file
        }
        paths.push_back(path);
    }
    EXPECT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);  // opened without blocking
    paths.push_back(dir / "fifo");
    paths.push_back(paths.front());  // the same file twice
    return paths;
}

TEST(ReadTagsOfFiles, SameResultsInTheSameOrderAsOneAfterTheOther) {
    testing::TempDir dir;
    const std::vector<std::string> paths = mixedFiles(dir);
    std::vector<Result<TrackTags>> oneByOne;
    for (const std::string& path : paths) oneByOne.push_back(readTagsOfFile(path));
    for (int round = 0; round < 3; ++round) {
        const std::vector<Result<TrackTags>> batch = readTagsOfFiles(paths);
        ASSERT_EQ(batch.size(), paths.size());
        for (size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(paths[i]);
            EXPECT_EQ(failureOf(batch[i]), failureOf(oneByOne[i]));
            if (batch[i] && oneByOne[i]) {
                EXPECT_EQ(*batch[i], *oneByOne[i]);
            }
        }
    }
    // A few of them, spot-checked against what they hold.
    EXPECT_EQ(oneByOne[0]->Title, "title 0");
    EXPECT_EQ(oneByOne[3]->Title, "title 3");
    EXPECT_EQ(failureOf(oneByOne[7]), "open " + paths[7] + ": no such file or directory");
    EXPECT_EQ(failureOf(oneByOne[120]), "read : illegal seek");
}

// However the reads are shared between this thread and the pool, and whenever the hand-over
// happens, each result is that of reading its file alone, in its place.
TEST(ReadTagsOfFiles, EveryWayOfSharingTheReadsGivesTheSameResults) {
    testing::TempDir dir;
    const std::vector<std::string> paths = mixedFiles(dir);
    std::vector<Result<TrackTags>> oneByOne;
    for (const std::string& path : paths) oneByOne.push_back(readTagsOfFile(path));
    constexpr auto kNever = std::chrono::microseconds::max();
    const struct {
        const char* name;
        PoolPolicy policy;
    } cases[] = {
        {"pool from the first file", {.manyFiles = 0, .slowRead = kNever}},
        {"this thread alone", {.manyFiles = paths.size(), .slowRead = kNever}},
        {"pool after the first read, as if slow", {.manyFiles = paths.size(), .slowRead = {}}},
        {"pool once 40 are left", {.manyFiles = 40, .slowRead = kNever}},
        {"pool from the first file again", {.manyFiles = 0, .slowRead = kNever}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Result<TrackTags>> batch = readTagsOfFiles(paths, c.policy);
        ASSERT_EQ(batch.size(), paths.size());
        for (size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(paths[i]);
            EXPECT_EQ(failureOf(batch[i]), failureOf(oneByOne[i]));
            if (batch[i] && oneByOne[i]) {
                EXPECT_EQ(*batch[i], *oneByOne[i]);
            }
        }
    }
}

// Batches from several threads at once share the one pool without mixing their results.
TEST(ReadTagsOfFiles, BatchesAtOnceKeepTheirOwnResults) {
    testing::TempDir dir;
    std::vector<std::vector<std::string>> sets(4);
    for (size_t s = 0; s < sets.size(); ++s) {
        for (int i = 0; i < 30; ++i) {
            const std::string path = dir / (std::to_string(s) + "-" + std::to_string(i));
            testing::writeFile(path, testing::buildFlac({.comments = {"TITLE=" + path}}));
            sets[s].push_back(path);
        }
    }
    std::vector<std::vector<Result<TrackTags>>> got(sets.size());
    {
        std::vector<std::jthread> callers;
        for (size_t s = 0; s < sets.size(); ++s) {
            callers.emplace_back([&, s] {
                for (int round = 0; round < 20; ++round) {
                    got[s] = readTagsOfFiles(sets[s], {.manyFiles = 0});
                }
            });
        }
    }
    for (size_t s = 0; s < sets.size(); ++s) {
        ASSERT_EQ(got[s].size(), sets[s].size());
        for (size_t i = 0; i < sets[s].size(); ++i) {
            ASSERT_TRUE(got[s][i]) << got[s][i].error().message;
            EXPECT_EQ(got[s][i]->Title, sets[s][i]);
        }
    }
}

// Opens as the download does, but the open of one path waits until the test lets it go
// (or fails with an exception), so a read can be made to end late, or never.
class GatedOpener final : public EntryOpener {
  public:
    explicit GatedOpener(std::string held, bool throws = false)
        : held_(std::move(held)), throws_(throws) {}

    Result<UniqueFd> openForReading(const std::string& path) const override {
        if (path == held_) {
            if (throws_) throw std::bad_alloc();
            std::unique_lock lock(mutex_);
            reached_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        }
        return shelver::openForReading(path);
    }

    // Lets the held open go on once it has begun, a while after.
    void releaseWhenReached() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return reached_; });
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lock.lock();
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::string held_;
    bool throws_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable bool reached_ = false;
    bool released_ = false;
};

// Results handed out one at a time, while the caller works between them: one file's read
// ends long after those behind it, and each result is still its own file's, in its place.
TEST(TagReads, AReadEndingLateIsHandedOutInItsPlace) {
    testing::TempDir dir;
    const std::vector<std::string> paths = mixedFiles(dir);
    std::vector<Result<TrackTags>> oneByOne;
    for (const std::string& path : paths) oneByOne.push_back(readTagsOfFile(path));
    constexpr auto kNever = std::chrono::microseconds::max();
    const struct {
        const char* name;
        size_t held;
        PoolPolicy policy;
    } cases[] = {
        {"the pool reads it, few threads", 50, {.manyFiles = 0, .slowRead = kNever}},
        {"the pool reads it, every thread", 50, {.manyFiles = 0, .slowRead = {}}},
        {"near the end, by the pool", 119, {.manyFiles = 0, .slowRead = kNever}},
        {"this thread alone", 50, {.manyFiles = paths.size(), .slowRead = kNever}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GatedOpener gate(paths[c.held]);
        std::jthread releaser([&] { gate.releaseWhenReached(); });
        TagReads reads(paths, gate, c.policy);
        ASSERT_EQ(reads.size(), paths.size());
        for (size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(paths[i]);
            const Result<TrackTags> got = reads.next();
            // The pool runs ahead of a caller that works on each result.
            if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            EXPECT_EQ(failureOf(got), failureOf(oneByOne[i]));
            if (got && oneByOne[i]) {
                EXPECT_EQ(*got, *oneByOne[i]);
            }
        }
    }
}

// A read that throws (an allocation that failed) reaches the caller, and one that stops
// early leaves the reads behind: neither keeps the pool from the next batch.
TEST(TagReads, AThrowingReadOrAnEarlyStopFreesThePool) {
    testing::TempDir dir;
    const std::vector<std::string> paths = mixedFiles(dir);
    std::vector<Result<TrackTags>> oneByOne;
    for (const std::string& path : paths) oneByOne.push_back(readTagsOfFile(path));
    const auto wholeBatchAgain = [&] {
        const std::vector<Result<TrackTags>> batch = readTagsOfFiles(paths, {.manyFiles = 0});
        ASSERT_EQ(batch.size(), paths.size());
        for (size_t i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(failureOf(batch[i]), failureOf(oneByOne[i])) << paths[i];
        }
    };
    for (const size_t throwing : {size_t{0}, size_t{60}, size_t{119}}) {
        SCOPED_TRACE(throwing);
        const GatedOpener gate(paths[throwing], true);
        EXPECT_THROW(
            {
                TagReads reads(paths, gate, {.manyFiles = 0});
                for (size_t i = 0; i < paths.size(); ++i) (void)reads.next();
            },
            std::bad_alloc);
        wholeBatchAgain();
    }
    {
        TagReads reads(paths, {.manyFiles = 0});
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(failureOf(reads.next()), failureOf(oneByOne[i]));
    }
    wholeBatchAgain();
}

TEST(ReadTagsOfFiles, NoPathsAndOnePath) {
    // An empty list gives an empty result, not a failure.
    EXPECT_TRUE(readTagsOfFiles({}).empty());
    testing::TempDir dir;
    testing::writeFile(dir / "a.flac", testing::buildFlac({.comments = {"TITLE=one"}}));
    const auto one = readTagsOfFiles({dir / "a.flac"});
    ASSERT_EQ(one.size(), 1u);
    ASSERT_TRUE(one[0]);
    EXPECT_EQ(one[0]->Title, "one");
}

}  // namespace
}  // namespace shelver::metadata
