// The MP4 reader on real files: a sparse multi-gigabyte file and files tagged by AtomicParsley.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/sys.h"
#include "fixtures/files.h"
#include "fixtures/mp4_builder.h"
#include "fixtures/tag_files.h"
#include "metadata/stream.h"
#include "metadata/tag_reading.h"

namespace shelver::metadata {
namespace {

using namespace shelver::testing;
using namespace shelver::testing::mp4;

// 4 GB of media data before moov, as a hole: the walk seeks over it and fetches only
// the read-ahead block at the start and the bytes from moov to the end.
TEST(Mp4File, SparseMediaDataIsPassedOverBySeeking) {
    TempDir dir;
    const std::string path = dir / "big.m4a";
    const Tags wanted{.title = "Long", .artist = "Band", .album = "Huge", .track = 1};
    const std::vector<Item> items = itemsFor(wanted);
    constexpr uint64_t kMediaData = 4'000'000'000;
    writeM4a(path,
             {.items = items, .mediaDataSize = kMediaData, .moov = MoovPlace::kAfterMediaData});

    std::string ilst;
    for (const Item& i : items) ilst += item(i.code, i.dataClass, i.value);
    const uint64_t tail = moovWithItems(ilst).size();
    ASSERT_EQ(statPath(path)->st_size, ftyp().size() + 8 + kMediaData + tail);

    const testing::FileTags r = testing::readTagsFromFile(path);
    ASSERT_TRUE(r.tags) << r.tags.error().message;
    EXPECT_EQ(r.tags->Title, "Long");
    EXPECT_EQ(r.tags->Album, "Huge");
    EXPECT_EQ(r.tags->Track, 1);
    EXPECT_LE(r.bytesRead, ByteStream::kBufferSize + tail);
}

const char* const kAtomicParsley = "/usr/bin/AtomicParsley";

// Runs AtomicParsley on input, writing output; its whole log on failure.
void tag(const std::string& input, const std::string& output, std::vector<std::string> args) {
    args.insert(args.begin(), input);
    args.push_back("-o");
    args.push_back(output);
    RunOptions options;
    options.args = std::move(args);
    options.env = {{"PATH", "/usr/bin:/bin"}};
    options.binary = kAtomicParsley;
    const RunResult run = runTuneShelver(options);
    ASSERT_EQ(run.status, 0) << run.stderrText;
    ASSERT_TRUE(exists(output));
}

TEST(Mp4File, TaggedByAtomicParsley) {
    if (::access(kAtomicParsley, X_OK) != 0) GTEST_SKIP() << "AtomicParsley is not installed";
    TempDir dir;
    // The smallest file the tool accepts: ftyp, a movie header and media data.
    writeFile(dir / "plain.m4a", ftyp() + moovWithoutItems() + atom("mdat", std::string(64, '\0')));
    writeFile(dir / "cover.png", std::string(kPngSignature) + be32(13) + "IHDR" + be32(1) +
                                     be32(1) + "\x08\x02" + std::string(3, '\0') + "\x90wS\xde" +
                                     be32(0) + "IEND\xae\x42\x60\x82");
    tag(dir / "plain.m4a", dir / "tagged.m4a", {"--title",       "Song",
                                                "--artist",      "Band",
                                                "--album",       "Record",
                                                "--albumArtist", "Band & Friends",
                                                "--composer",    "Writer",
                                                "--genre",       "Shelf Jazz",
                                                "--year",        "2004-05-06T07:00:00Z",
                                                "--tracknum",    "3/12",
                                                "--disk",        "1/2",
                                                "--artwork",     dir / "cover.png",
                                                "--compilation", "true",
                                                "--rDNSatom",    "happy",
                                                "name=MOOD",     "domain=com.apple.iTunes"});

    TrackTags expected;
    expected.Title = "Song";
    expected.Artist = "Band";
    expected.Album = "Record";
    expected.AlbumArtist = "Band & Friends";
    expected.Composer = "Writer";
    expected.Genre = "Shelf Jazz";
    expected.Year = 2004;
    expected.Track = 3;
    expected.TrackCount = 12;
    expected.Disc = 1;
    expected.DiscCount = 2;
    const testing::FileTags r = testing::readTagsFromFile(dir / "tagged.m4a");
    ASSERT_TRUE(r.tags) << r.tags.error().message;
    EXPECT_EQ(*r.tags, expected);

    // A genre from the standard list is stored as the numeric gnre item, which is not read.
    tag(dir / "tagged.m4a", dir / "retagged.m4a", {"--genre", "Jazz"});
    expected.Genre = "";
    const testing::FileTags again = testing::readTagsFromFile(dir / "retagged.m4a");
    ASSERT_TRUE(again.tags) << again.tags.error().message;
    EXPECT_EQ(*again.tags, expected);
}

}  // namespace
}  // namespace shelver::metadata
