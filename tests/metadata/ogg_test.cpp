// Ogg pages and packets: checksums, assembly per stream, the comment packet deciding.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "fixtures/files.h"
#include "fixtures/ogg_builder.h"
#include "fixtures/tag_files.h"
#include "metadata/ogg_crc.h"
#include "metadata/ogg_packets.h"
#include "metadata/stream.h"
#include "metadata/tag_reading.h"

namespace shelver::metadata {
namespace {

using testing::buildOggPages;
using testing::joinPages;
using testing::OggCodec;
using testing::OggPacket;
using testing::OggPage;
using testing::oggPageBytes;
using testing::oggPages;
using testing::PageBreak;

// Expected when the file ends on a page boundary before any comment packet is finished. It must
// match the reader's message letter for letter.
constexpr std::string_view kNoComments = "no Vorbis or Opus comment header in the Ogg file";

// Returns the error message, or an empty string on success. tags is written on success alone and
// may be null when just the outcome matters.
std::string read(std::string_view bytes, TrackTags* tags = nullptr) {
    ByteStream stream = ByteStream::overMemory(std::as_bytes(std::span(bytes)));
    auto r = readTrackTags(stream);
    if (!r) return r.error().message;
    if (tags != nullptr) *tags = *r;
    return "";
}

// Folds title and error into one string, so a single comparison covers both. The prefix keeps a
// successful read with an empty title, which gives "", apart from a failure.
std::string titleOf(std::string_view bytes) {
    TrackTags tags;
    const std::string failure = read(bytes, &tags);
    return failure.empty() ? tags.Title : "failed: " + failure;
}

// One page holding whole packets.
std::string page(uint32_t serial, uint8_t flags, const std::vector<std::string>& packets) {
    OggPage p;
    p.serial = serial;
    p.flags = flags;
    for (const std::string& packet : packets) {
        size_t at = 0;
        // Splits the packet into segments of 255 bytes and ends it with a shorter one: 300 bytes
        // give 255 and 45. A length that is a multiple of 255 needs a closing 0, as in 255, 255, 0
        // for 510, or the packet would count as unfinished; an empty packet gives a single 0.
        for (;;) {
            const size_t n = std::min<size_t>(255, packet.size() - at);
            p.lacing.push_back(static_cast<uint8_t>(n));
            at += n;
            if (n < 255) break;
        }
        p.body += packet;
    }
    return oggPageBytes(p);
}

// The first 255 bytes of packet as a page whose packet is left unfinished.
std::string openPage(uint32_t serial, uint8_t flags, const std::string& packet) {
    OggPage p;
    p.serial = serial;
    p.flags = flags;
    // A lone full segment has no shorter one behind it, which is what leaves the packet open.
    // packet needs at least 255 bytes, or the body would be shorter than the table says.
    p.lacing = {255};
    p.body = packet.substr(0, 255);
    return oggPageBytes(p);
}

std::string longComments(const std::string& title) {
    // The filler makes the packet longer than one segment. Tests put the first 255 bytes on one
    // page and the rest, as a single closing segment, on the next, so the whole must stay between
    // 255 and 509 bytes; keep titles short.
    return testing::opusTagsPacket({"TITLE=" + title, "COMMENT=" + std::string(400, 'c')});
}

TEST(OggCrc, MatchesTheReferenceAndKnownValue) {
    const std::span<const uint8_t> check(reinterpret_cast<const uint8_t*>("123456789"), 9);
    EXPECT_EQ(oggCrc(0, check), 0x89A1897Fu);
    std::mt19937 rng(7);
    std::vector<uint8_t> bytes(1000);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    for (size_t n : {0, 1, 3, 4, 5, 255, 1000}) {
        SCOPED_TRACE(n);
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), n);
        const std::span<const uint8_t> all(bytes.data(), n);
        EXPECT_EQ(oggCrc(0, all), testing::oggChecksum(text));
        // A checksum may be built in steps by passing the earlier result as the start value: for
        // 1000 bytes, 333 and then 667. For 0 and 1 bytes the first step is empty and must change
        // nothing.
        EXPECT_EQ(oggCrc(oggCrc(0, all.first(n / 3)), all.subspan(n / 3)), oggCrc(0, all));
    }
}

TEST(Ogg, ReadsVorbisAndOpusComments) {
    for (const OggCodec codec : {OggCodec::kVorbis, OggCodec::kOpus}) {
        SCOPED_TRACE(static_cast<int>(codec));
        TrackTags tags;
        ASSERT_EQ(read(testing::buildOgg({.codec = codec,
                                          .comments = {"TITLE=t", "ARTIST=a", "TRACKNUMBER=2"},
                                          .audioBytes = 10000}),
                       &tags),
                  "");
        EXPECT_EQ(tags.Title, "t");
        // An ARTIST comment is expected in Composer, whereas the MP4 artist item fills Artist.
        EXPECT_EQ(tags.Composer, "a");
        EXPECT_EQ(tags.Track, 2);
    }
}

TEST(Ogg, CommentPacketSpanningPages) {
    const auto pages = oggPages(5, {{testing::opusHeadPacket()}, {longComments("spanning")}}, 1);
    // One page for the head and two for the comments; with fewer the packet would not span pages
    // and the test would prove nothing.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(titleOf(joinPages(pages)), "spanning");
}

TEST(Ogg, VersionGranuleAndSequenceAreNotExamined) {
    std::vector<std::string> pages =
        buildOggPages({.codec = OggCodec::kOpus, .comments = {"TITLE=t"}});
    for (std::string& p : pages) {
        p[4] = 7;                              // version
        p.replace(6, 8, 8, '\xff');            // granule position
        p.replace(18, 4, "\x09\x09\x09\x09");  // page sequence number
        // The checksum is computed with its own four bytes at zero and then stored low byte first,
        // so 0x89A1897F would be written as 7F 89 A1 89. Without this step the edits above would
        // fail as a checksum mismatch.
        p.replace(22, 4, 4, '\0');
        const uint32_t crc = testing::oggChecksum(p);
        for (int i = 0; i < 4; ++i) p[22 + i] = static_cast<char>(crc >> (8 * i) & 0xFF);
    }
    EXPECT_EQ(titleOf(joinPages(pages)), "t");
}

TEST(Ogg, DamagedPageFailsOnlyBeforeTheCommentPacket) {
    const std::vector<std::string> pages =
        buildOggPages({.comments = {"TITLE=t"}, .audioBytes = 3 * 4096});
    ASSERT_EQ(pages.size(), 5u);  // identification, comment and setup, three audio pages
    struct Case {
        size_t page;
        size_t offset;  // of the damaged byte within the page
        std::string outcome;
    };
    // Pages 0 and 1 are needed to reach the end of the comment packet, so any damage there fails
    // the read. From page 2 on nothing is examined, and the title comes through even with a broken
    // capture pattern.
    const Case cases[] = {
        {0, 40, "failed: Ogg page checksum mismatch"},
        {1, 40, "failed: Ogg page checksum mismatch"},
        {1, 22, "failed: Ogg page checksum mismatch"},  // the checksum itself
        {1, 0, "failed: Ogg page without its capture pattern"},
        {2, 40, "t"},
        {2, 0, "t"},
        {4, 40, "t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "page " << c.page << " byte " << c.offset);
        std::vector<std::string> damaged = pages;
        // Flips one bit, so the byte is sure to change; at offset 0 it turns "O" into "o".
        damaged[c.page][c.offset] ^= 0x20;
        EXPECT_EQ(titleOf(joinPages(damaged)), c.outcome);
    }
}

TEST(Ogg, PageCutShortFails) {
    const std::vector<std::string> pages = buildOggPages({.comments = {"TITLE=t"}});
    const std::string first = pages[0];
    // Cut inside the second page's header, segment table and body.
    for (const size_t keep : {1, 26, 27, 28, 40, static_cast<int>(pages[1].size()) - 1}) {
        SCOPED_TRACE(keep);
        EXPECT_EQ(titleOf(first + pages[1].substr(0, keep)), "failed: Ogg page cut short");
    }
    // A file that ends exactly between two pages is not cut short: it fails for want of a comment
    // packet instead.
    EXPECT_EQ(titleOf(first), "failed: " + std::string(kNoComments));
}

TEST(Ogg, EndOfFileBeforeACommentPacketFails) {
    // An Ogg stream of another codec is read page by page to its end.
    std::vector<OggPacket> packets = {{"\x7f"
                                       "FLAC\x01\x00"},
                                      {std::string(5000, 'f')}};
    for (int i = 0; i < 20; ++i) packets.push_back({std::string(3000, static_cast<char>(i))});
    const std::string file = joinPages(oggPages(9, packets));
    ByteStream stream = ByteStream::overMemory(std::as_bytes(std::span(file)));
    const auto r = readTrackTags(stream);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, kNoComments);
    // Shows that the reader went through the whole file before giving up.
    EXPECT_GE(stream.bytesRead(), file.size());
}

TEST(Ogg, ContinuedPacketWithoutItsBeginningFails) {
    const std::string head = page(1, testing::kOggFirstPage, {testing::opusHeadPacket()});
    const std::string tags = testing::opusTagsPacket({"TITLE=t"});
    // Stream 1 has finished its head packet and has nothing open, so a page flagged as continued
    // has nothing to join, even though it holds a complete comment packet.
    EXPECT_EQ(titleOf(head + page(1, testing::kOggContinued, {tags})),
              "failed: continued Ogg packet without its beginning");
    // Another stream's unfinished packet does not count.
    EXPECT_EQ(titleOf(head + openPage(2, 0, std::string(300, 'v')) +
                      page(1, testing::kOggContinued, {tags})),
              "failed: continued Ogg packet without its beginning");
}

TEST(Ogg, FreshPageDropsTheUnfinishedPacket) {
    const std::string head = page(1, testing::kOggFirstPage, {testing::opusHeadPacket()});
    const std::string stale = longComments("stale");
    // The stale packet's start is dropped by a page that begins a new packet...
    EXPECT_EQ(titleOf(head + openPage(1, 0, stale) + page(1, 0, {longComments("fresh")})), "fresh");
    // ...so the rest of it, not flagged as continued, is a packet of its own, not a comment.
    OggPage rest;
    rest.serial = 1;
    // The bytes after the first 255 form one closing segment, so this page ends its packet whether
    // it is taken as a new one or as a continuation.
    rest.lacing = {static_cast<uint8_t>(stale.size() - 255)};
    rest.body = stale.substr(255);
    EXPECT_EQ(titleOf(head + openPage(1, 0, stale) + oggPageBytes(rest)),
              "failed: " + std::string(kNoComments));
    // The flag is all that changes: with it the same bytes join the open start, and the title
    // "stale" is read.
    rest.flags = testing::kOggContinued;
    EXPECT_EQ(titleOf(head + openPage(1, 0, stale) + oggPageBytes(rest)), "stale");
}

TEST(Ogg, PacketsAreAssembledPerStream) {
    // A video stream and an Opus stream interleaved, each with a packet spanning pages.
    const std::string video = "\x80theora" + std::string(600, 'v');
    const std::string tags = longComments("interleaved");
    OggPage videoEnd, tagsEnd;
    videoEnd.serial = 7;
    videoEnd.flags = testing::kOggContinued;
    // The video packet has 607 bytes: 255 went out on its first page, and the other 352 are laced
    // as 255 and 97.
    videoEnd.lacing = {255, static_cast<uint8_t>(video.size() - 510)};
    videoEnd.body = video.substr(255);
    tagsEnd.serial = 8;
    tagsEnd.flags = testing::kOggContinued;
    tagsEnd.lacing = {static_cast<uint8_t>(tags.size() - 255)};
    tagsEnd.body = tags.substr(255);
    // The order matters: both packets are open at once, and the video one is finished first.
    // Joining pages by position instead of by serial would mix the two.
    const std::string file = page(8, testing::kOggFirstPage, {testing::opusHeadPacket()}) +
                             openPage(7, testing::kOggFirstPage, video) + openPage(8, 0, tags) +
                             oggPageBytes(videoEnd) + oggPageBytes(tagsEnd);
    EXPECT_EQ(titleOf(file), "interleaved");
}

TEST(Ogg, FirstCommentPacketFinishedDecidesNotTheFirstBegun) {
    // Stream 1's comment packet begins first but stream 2's is finished first.
    const std::string slow = longComments("slow");
    OggPage slowEnd;
    slowEnd.serial = 1;
    slowEnd.flags = testing::kOggContinued;
    slowEnd.lacing = {static_cast<uint8_t>(slow.size() - 255)};
    slowEnd.body = slow.substr(255);
    const std::string head = page(1, testing::kOggFirstPage, {testing::opusHeadPacket()}) +
                             page(2, testing::kOggFirstPage, {testing::opusHeadPacket()});
    // Leaves the packet of stream 1 open, so that the pages appended to it decide which stream
    // finishes first.
    const std::string slowFirst = head + openPage(1, 0, slow);
    EXPECT_EQ(titleOf(slowFirst + page(2, 0, {longComments("fast")}) + oggPageBytes(slowEnd)),
              "fast");
    EXPECT_EQ(titleOf(slowFirst + oggPageBytes(slowEnd) + page(2, 0, {longComments("fast")})),
              "slow");
    // The packet begun first decides when it is finished first, even when its comments
    // are damaged; a damaged page before its end fails the read.
    const std::string cut = testing::opusTagsPacket({"TITLE=cut"}).substr(0, 20);
    EXPECT_EQ(titleOf(head + page(1, 0, {cut}) + page(2, 0, {longComments("fast")})),
              "failed: unexpected end of file");
    std::string damaged = page(2, 0, {longComments("fast")});
    // The damage sits on a page of stream 2, yet it fails the read although stream 1 began first:
    // pages are verified in file order, whichever stream they belong to.
    damaged[40] ^= 1;
    EXPECT_EQ(titleOf(slowFirst + damaged + oggPageBytes(slowEnd)),
              "failed: Ogg page checksum mismatch");
}

TEST(Ogg, FirstCommentPacketDecides) {
    const std::string broken = testing::opusTagsPacket({"TITLE"});
    const std::string good = testing::vorbisCommentPacket({"TITLE=second"});
    // The 8-byte OpusTags mark survives, so the packet still counts as the comment packet, and its
    // content then runs out. The reader must report that and not fall back on the good packet in
    // stream 2.
    const std::string cut = testing::opusTagsPacket({"TITLE=first"}).substr(0, 20);
    EXPECT_EQ(titleOf(page(1, 0, {cut}) + page(2, 0, {good})), "failed: unexpected end of file");
    // A comment without "=" is passed over; the packet still decides.
    EXPECT_EQ(titleOf(page(1, 0, {broken}) + page(2, 0, {good})), "");
    EXPECT_EQ(titleOf(page(2, 0, {good}) + page(1, 0, {broken})), "second");
    // Packets that only look like comment headers are passed over.
    EXPECT_EQ(titleOf(page(1, 0, {"\x03vorbi", "OpusTag", "\x01vorbis", "opustags", good})),
              "second");
    // The exact header with nothing behind it runs short.
    EXPECT_EQ(titleOf(page(1, 0, {"OpusTags"})), "failed: unexpected end of file");
}

TEST(Ogg, UnfinishedPacketsAreBounded) {
    // Begins and ends on one page, so it can be read while the limit is fully used. Its serial
    // must differ from those of the open streams, which start at 0; that holds while the limit is
    // no more than 999.
    const std::string tags = page(999, 0, {testing::opusTagsPacket({"TITLE=t"})});
    std::string open;
    for (uint32_t serial = 0; serial < kMaxUnfinishedPackets; ++serial) {
        open += openPage(serial, 0, std::string(255, 'x'));
    }
    EXPECT_EQ(titleOf(open + tags), "t");
    // One open packet above the limit fails the read before the comment page is reached.
    EXPECT_EQ(titleOf(open + openPage(kMaxUnfinishedPackets, 0, std::string(255, 'x')) + tags),
              "failed: too many unfinished Ogg packets");
}

TEST(Ogg, CommentPacketOfAnySizeIsReadAsAStream) {
    // A comment packet of more than 64 MiB over full pages, its title behind a long comment.
    const std::string filler = "X=" + std::string(64 * 1024 * 1024 + 100, 'o');
    const std::string packet = testing::opusTagsPacket({filler, "TITLE=behind"});
    ASSERT_NE(packet.size() % 255, 0u);  // so that its last segment ends it
    std::string file;
    bool firstPage = true;
    // A page holds at most 255 segments of 255 bytes, which is 65025 bytes. Each full page
    // therefore ends with a full segment and leaves the packet open for the next.
    for (size_t at = 0; at < packet.size(); at += 255 * 255) {
        OggPage p;
        p.flags = firstPage ? 0 : testing::kOggContinued;
        p.body = packet.substr(at, 255 * 255);
        // Adds no closing 0, unlike page(): a last piece that is a multiple of 255 would leave the
        // packet unfinished, which the length check above rules out.
        for (size_t left = p.body.size(); left > 0; left -= std::min<size_t>(left, 255)) {
            p.lacing.push_back(static_cast<uint8_t>(std::min<size_t>(left, 255)));
        }
        file += oggPageBytes(p);
        firstPage = false;
    }
    EXPECT_EQ(titleOf(file), "behind");
    // Without its last page the packet never ends: there is no comment packet.
    OggPage open;
    // All 255 segments are full, so the page is valid but its packet stays open when the file
    // ends.
    open.lacing.assign(255, 255);
    open.body = packet.substr(0, 255 * 255);
    EXPECT_EQ(titleOf(oggPageBytes(open)), "failed: " + std::string(kNoComments));
}

TEST(Ogg, LargeFileIsReadOnlyUpToItsCommentPacket) {
    testing::TempDir dir;
    for (const OggCodec codec : {OggCodec::kVorbis, OggCodec::kOpus}) {
        SCOPED_TRACE(static_cast<int>(codec));
        testing::writeFile(dir / "big.ogg", testing::buildOgg({.codec = codec,
                                                               .comments = {"TITLE=big"},
                                                               .audioBytes = 20 * 1000 * 1000}));
        const testing::FileTags read = testing::readTagsFromFile(dir / "big.ogg");
        ASSERT_TRUE(read.tags) << read.tags.error().message;
        EXPECT_EQ(read.tags->Title, "big");
        // With 20 MB of audio behind the comments, the bound of two read-ahead blocks shows that
        // reading stops at the comment packet.
        EXPECT_LE(read.bytesRead, 2 * ByteStream::kBufferSize);
    }
}

}  // namespace
}  // namespace shelver::metadata
