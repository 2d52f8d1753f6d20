// The same-bytes check on real files: content, size, and the kinds of entry it refuses.
#include "placement/same_bytes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "fixtures/aliases.h"

namespace shelver::placement {
namespace {

// Bytes that differ from block to block, so a comparison of the wrong offsets fails.
std::string pattern(size_t n) {
    std::string out(n, '\0');
    // The first term alone repeats every 256 bytes, which would make whole blocks alike. The
    // second adds one per 4096 bytes: offset 0 gives 0, while offset 4096 gives 28672 + 1, whose
    // low byte is 1.
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7 + i / 4096) & 0xff);
    return out;
}

// Works on its own copy, so the caller's string stays as it was. Toggling one bit guarantees a
// different byte at the same length; the offset must lie inside the string.
std::string flipped(std::string bytes, size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

TEST(SameBytes, ComparesSizeThenEveryByte) {
    // Taken from the header, so the rows at block edges stay at the edges if the block size
    // changes.
    const size_t block = kCompareBlockBytes;
    const std::string small = pattern(1000);
    const std::string large = pattern(2 * block + 123);  // two whole blocks and a part
    struct Row {
        std::string name, source, destination;
        bool same;
    };
    // With the large pattern, the flipped offsets block - 1 and block lie on either side of the
    // first edge, and the last one, 2 * block + 122, is in the final part that does not fill a
    // block.
    const Row rows[] = {
        {"equal", small, small, true},
        {"both empty", "", "", true},
        {"equal over several blocks", large, large, true},
        {"exactly one block", pattern(block), pattern(block), true},
        {"differ at the start", small, flipped(small, 0), false},
        {"differ in the middle", small, flipped(small, 500), false},
        {"differ at the end", small, flipped(small, 999), false},
        {"differ at a block's last byte", large, flipped(large, block - 1), false},
        {"differ at the next block's first byte", large, flipped(large, block), false},
        {"differ in the last part block", large, flipped(large, large.size() - 1), false},
        {"destination longer", small, small + "x", false},
        {"destination shorter", small, small.substr(0, 999), false},
        {"one empty", "", "x", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir tmp;
        writeFile(tmp / "src", row.source);
        writeFile(tmp / "dst", row.destination);
        const auto got = sameBytes(tmp / "src", tmp / "dst");
        // Two separate questions: whether the comparison could be made at all, and then what it
        // found. Differing files are a successful answer of false, not an error.
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(*got, row.same);
        EXPECT_EQ(readFile(tmp / "dst"), row.destination);  // never changed
    }
}

TEST(SameBytes, OnlyRegularFilesAreEverTheSame) {
    TempDir tmp;
    writeFile(tmp / "file", "bytes");
    writeFile(tmp / "copy", "bytes");
    // Keeps a single name, while "file" gets a second one below. Both are needed: in either case
    // the two paths lead to one inode, but only with a second name does the data outlive the
    // removal of the source.
    writeFile(tmp / "alone", "bytes");
    makeDirs(tmp / "dir");
    // A relative target is resolved from the directory of the link, so this one leads to the file
    // beside it.
    ASSERT_EQ(::symlink("file", (tmp / "link").c_str()), 0);
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(::link((tmp / "file").c_str(), (tmp / "hard").c_str()), 0);
    struct Row {
        std::string source, destination;
        bool same;
    };
    // Links, directories and FIFOs are answered with false rather than an error, even when an
    // entry is compared with itself.
    const Row rows[] = {
        {"file", "copy", true},           {"file", "hard", true},  // one file under two names
        {"alone", "dir/../alone", false},  // one name: the only copy, whatever the spelling
        {"file", "link", false},           // the link points at equal bytes, but is no file
        {"link", "file", false},          {"link", "link", false},
        {"file", "dir", false},           {"dir", "dir", false},
        {"fifo", "fifo", false},  // and is never opened, so never blocks
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source + " / " + row.destination);
        const auto got = sameBytes(tmp / row.source, tmp / row.destination);
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(*got, row.same);
    }
}

TEST(SameBytes, FailsNamingThePath) {
    TempDir tmp;
    writeFile(tmp / "file", "x");
    const std::string missing = tmp / "missing";
    struct Row {
        std::string source, destination, message;
    };
    // The message names whichever side is missing. The last row looks for an entry below a regular
    // file, which lstat reports as "not a directory" instead of "no such file".
    const Row rows[] = {
        {missing, tmp / "file", "lstat " + missing + ": no such file or directory"},
        {tmp / "file", missing, "lstat " + missing + ": no such file or directory"},
        {tmp / "file/below", tmp / "file", "lstat " + tmp / "file/below" + ": not a directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        const auto got = sameBytes(row.source, row.destination);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message, row.message);
    }
}

}  // namespace
}  // namespace shelver::placement
