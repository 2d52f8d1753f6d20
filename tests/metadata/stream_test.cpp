/*
 * Checks that a byte stream gives the right bytes, positions and errors over a file and over
 * memory, that seeking reads nothing, and that bounded reads refuse a length the data cannot fill.
 * The data comes mostly from patterned(), so an expected read is a substring of a known string.
 * Where a file is used, that string is written to a temporary directory and OpenFile holds the
 * descriptor open while the stream reads through it.
 */
#include "metadata/stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>

#include "fixtures/files.h"
#include "fixtures/sample_track.h"

namespace shelver::metadata {
namespace {

using testing::bytesOf;

// Owns a read-only descriptor for the length of a test.
class OpenFile {
  public:
    explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {}
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

  private:
    int fd_;
};

// The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0 but byte 256 is 1, so a
// read from the wrong offset shows up.
std::string patterned(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

TEST(ByteStream, FileAndMemoryAgreeWithTheDataUnderRandomSeeksAndReads) {
    const std::string data = patterned(3 * ByteStream::kBufferSize + 123);
    testing::TempDir dir;
    testing::writeFile(dir / "data", data);
    OpenFile file(dir / "data");
    ASSERT_GE(file.fd(), 0);
    ByteStream overFile = ByteStream::overFile(file.fd());
    ByteStream overMemory = ByteStream::overMemory(bytesOf(data));
    // The fixed seed lets a failing step be met again. Both streams draw from the one generator in
    // turn, so they go through different steps.
    std::mt19937 rng(42);
    for (ByteStream* s : {&overFile, &overMemory}) {
        uint64_t pos = 0;
        ASSERT_TRUE(s->seekTo(0));
        for (int step = 0; step < 2000; ++step) {
            SCOPED_TRACE("step " + std::to_string(step) + " at " + std::to_string(pos));
            switch (rng() % 4) {
                case 0:
                    pos = rng() % (data.size() + 10);
                    ASSERT_TRUE(s->seekTo(pos));
                    break;
                case 1: {
                    const int64_t delta = static_cast<int64_t>(rng() % 9000) - 4500;
                    const auto skipped = s->skip(delta);
                    // A refused skip must leave the position alone: pos stays as it was, and the
                    // check at the end of the step compares the two.
                    if (delta < 0 && static_cast<uint64_t>(-delta) > pos) {
                        ASSERT_FALSE(skipped);
                        EXPECT_EQ(skipped.error().message, "seek before start");
                    } else {
                        ASSERT_TRUE(skipped);
                        pos += delta;
                    }
                    break;
                }
                default: {
                    const size_t n = rng() % (rng() % 2 ? 64 : 2 * ByteStream::kBufferSize);
                    std::string got(n, '\0');
                    const auto count = s->readAtMost(got.data(), n);
                    ASSERT_TRUE(count);
                    // A position past the end is allowed, but substr would throw there. The full
                    // remainder is expected, so a read may fall short only at the end of the data.
                    const std::string want = pos < data.size() ? data.substr(pos, n) : "";
                    ASSERT_EQ(got.substr(0, *count), want);
                    pos += *count;
                    break;
                }
            }
            ASSERT_EQ(s->position(), pos);
        }
    }
}

TEST(ByteStream, SeekingPassesOverDataWithoutReadingIt) {
    const std::string data = patterned(1 << 20);
    testing::TempDir dir;
    testing::writeFile(dir / "data", data);
    OpenFile file(dir / "data");
    ByteStream s = ByteStream::overFile(file.fd());
    char head[10];
    ASSERT_TRUE(s.readExact(head, sizeof head));
    ASSERT_TRUE(s.seekFromEnd(128));
    char tail[128];
    ASSERT_TRUE(s.readExact(tail, sizeof tail));
    EXPECT_EQ(std::string(tail, sizeof tail), data.substr(data.size() - 128));
    // The 10-byte read fills a whole buffer, and the read at the tail finds only 128 bytes left;
    // the stretch between is not counted.
    EXPECT_EQ(s.bytesRead(), ByteStream::kBufferSize + 128);
}

TEST(ByteStream, EndsAndFailures) {
    const std::string data = "0123456789";
    ByteStream s = ByteStream::overMemory(bytesOf(data));
    char buf[16];
    EXPECT_EQ(*s.readAtMost(buf, sizeof buf), 10u);
    EXPECT_EQ(*s.readAtMost(buf, sizeof buf), 0u);
    ASSERT_TRUE(s.seekTo(5));
    const auto shortRead = s.readExact(buf, 6);
    ASSERT_FALSE(shortRead);
    EXPECT_EQ(shortRead.error().message, "unexpected end of file");
    EXPECT_EQ(s.seekFromEnd(11).error().message, "seek before start");
    ASSERT_TRUE(s.seekFromEnd(10));
    EXPECT_EQ(s.position(), 0u);
    // The smallest int64_t has no positive counterpart, so the stream cannot simply negate it.
    EXPECT_EQ(s.skip(std::numeric_limits<int64_t>::min()).error().message, "seek before start");
    // Seeking this far succeeds, but one step more would wrap round to 0, so the skip is refused.
    ASSERT_TRUE(s.seekTo(std::numeric_limits<uint64_t>::max()));
    EXPECT_EQ(*s.readAtMost(buf, sizeof buf), 0u);
    EXPECT_EQ(s.skip(1).error().message, "seek past any end");
    EXPECT_EQ(*s.size(), 10u);
}

TEST(ReadBounded, ReadsExactlyOrFailsWithoutTouchingTheFile) {
    const std::string data = patterned(1000);
    ByteStream s = ByteStream::overMemory(bytesOf(data));
    ASSERT_TRUE(s.seekTo(100));
    EXPECT_EQ(*readBounded(s, 900), data.substr(100));
    ASSERT_TRUE(s.seekTo(100));
    const uint64_t before = s.bytesRead();
    // From position 100, 901 is one byte too many, and ~0 would wrap the end round to 99 if it
    // were simply added.
    for (const uint64_t n : {901ull, 256ull << 20, ~0ull}) {
        const auto r = readBounded(s, n);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "unexpected end of file");
    }
    EXPECT_EQ(s.bytesRead(), before);
    EXPECT_EQ(s.position(), 100u);
    EXPECT_EQ(*readBounded(s, 0), "");
}

TEST(ReadBounded, LargeLengthsArriveInPieces) {
    const std::string data = patterned(kReadBoundedOneShot + 3 * 1000 * 1000 + 7);
    ByteStream s = ByteStream::overMemory(bytesOf(data));
    ASSERT_TRUE(s.seekTo(5));
    const auto r = readBounded(s, data.size() - 5);
    ASSERT_TRUE(r);
    // EXPECT_EQ would print both strings on a mismatch, which here are millions of bytes long.
    EXPECT_TRUE(*r == data.substr(5));
}

}  // namespace
}  // namespace shelver::metadata
