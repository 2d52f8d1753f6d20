// Reading many files' tags at once gives what reading them one after the other gives.
#include "metadata/tag_batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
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

// The sequential results are the reference, and batch result i has to belong to path i whether
// that file was read or failed.
TEST(ReadTagsOfFiles, SameResultsInTheSameOrderAsOneAfterTheOther) {
    testing::TempDir dir;
    std::vector<std::string> paths;
    // Every format, damaged and unreadable files among them, more files than reads in flight.
    for (int i = 0; i < 120; ++i) {
        const std::string number = std::to_string(i);
        const std::string title = "title " + number;
        const std::string path = dir / number;
        TrackTags values;
        values.Title = title;
        values.Track = i;
        // Eight kinds over 120 files give fifteen of each, interleaved so that failures sit
        // between good files.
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
                // Keeps just the first 50 bytes, so the file starts as a FLAC but breaks off
                // early.
                testing::writeFile(
                    path, testing::buildFlac({.comments = {"TITLE=" + title}}).substr(0, 50));
                break;
            case 5:
                // Five bytes, fewer than the 11 that format recognition needs.
                testing::writeFile(path, "short");
                break;
            case 6:
                // A directory under the file's name: there is something to open, but no bytes to
                // read.
                testing::makeDirs(path);
                break;
            case 7:
                break;  // no such file
        }
        paths.push_back(path);
    }
    // A blocking read-only open of a FIFO waits for a writer, and none comes here, so the test
    // would hang. It follows the 120 numbered paths directly because its result is looked up at
    // index 120 below.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);  // opened without blocking
    paths.push_back(dir / "fifo");
    paths.push_back(paths.front());  // the same file twice

    std::vector<Result<TrackTags>> oneByOne;
    for (const std::string& path : paths) oneByOne.push_back(readTagsOfFile(path));
    // Repeated because reads in flight may finish in a different order from one round to the next.
    for (int round = 0; round < 3; ++round) {
        const std::vector<Result<TrackTags>> batch = readTagsOfFiles(paths);
        // Has to stop the test on a mismatch, since the loop below indexes batch by the positions
        // in paths.
        ASSERT_EQ(batch.size(), paths.size());
        for (size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(paths[i]);
            // Also catches a file that was read one way and failed the other, as "" then meets a
            // message. Tags are compared only where both hold some.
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
    // A pipe has no offsets, so reading at a position fails with ESPIPE, whose text is "illegal
    // seek".
    EXPECT_EQ(failureOf(oneByOne[120]), "read : illegal seek");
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
