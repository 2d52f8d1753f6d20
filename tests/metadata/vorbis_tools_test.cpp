// Files written by the real encoders and taggers (flac, metaflac, oggenc, opusenc), read back.
// Each test is skipped when its tool is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/files.h"
#include "fixtures/flac_builder.h"
#include "fixtures/tag_files.h"
#include "fixtures/tools.h"
#include "metadata/stream.h"
#include "metadata/tag_reading.h"

namespace shelver::metadata {
namespace {

// Half a second of a 440 Hz tone, 44.1 kHz stereo 16-bit PCM.
std::string toneWav() {
    // 22050 frames of two 16-bit samples come to 88200 data bytes, the figure the header sizes
    // below are worked out from.
    constexpr uint32_t kRate = 44100, kFrames = kRate / 2, kChannels = 2;
    std::string data;
    for (uint32_t i = 0; i < kFrames; ++i) {
        // The product starts with a double, so i / kRate is not cut to an integer, and a peak of
        // 8000 stays well inside int16_t.
        const auto s = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / kRate));
        for (uint32_t c = 0; c < kChannels; ++c) {
            // WAV samples are little-endian, so the low byte goes first; both channels get the
            // same sample.
            data.push_back(static_cast<char>(s & 0xFF));
            data.push_back(static_cast<char>(s >> 8 & 0xFF));
        }
    }
    // Writes the low n bytes of v, least significant first: le(16, 4) gives the bytes 10 00 00 00.
    const auto le = [](uint32_t v, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
        return out;
    };
    // The RIFF size counts what follows its own field: 36 bytes of header and 88200 of data make
    // 88236. The byte rate is 44100 * 2 * 2 = 176400 and a frame takes 4 bytes.
    return "RIFF" + le(36 + static_cast<uint32_t>(data.size()), 4) + "WAVEfmt " + le(16, 4) +
           le(1, 2) + le(kChannels, 2) + le(kRate, 4) + le(kRate * kChannels * 2, 4) +
           le(kChannels * 2, 2) + le(16, 2) + "data" + le(static_cast<uint32_t>(data.size()), 4) +
           data;
}

// The tags every tool is asked to write, and what reading them back must give.
TrackTags wanted() {
    TrackTags t;
    t.Title = "Für Elise";
    t.Album = "Bagatellen";
    t.Artist = "Ludwig van Beethoven";
    t.AlbumArtist = "Various";
    t.Composer = "Beethoven";
    t.Genre = "Classical";
    // kComments sends the full date 1810-04-27; reading it back keeps the year alone.
    t.Year = 1810;
    t.Track = 4;
    t.TrackCount = 12;
    t.Disc = 1;
    t.DiscCount = 2;
    return t;
}

// The tags each test passes through its tool's general comment option. Title, album, artist and
// genre are given apart, and both lots together must match wanted().
const std::vector<std::string> kComments = {
    "ALBUMARTIST=Various", "COMPOSER=Beethoven", "TRACKNUMBER=4",   "TRACKTOTAL=12",
    "DISCNUMBER=1",        "DISCTOTAL=2",        "DATE=1810-04-27",
};

// A small PNG: the signature and an IHDR chunk are enough for the taggers.
std::string tinyPng() {
    // The explicit length of 45 keeps the zero bytes: without it the string would end at the first
    // one, right after the signature. Change it together with the bytes.
    return std::string(
        "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90\x77\x53\xde"
        "\0\0\0\0IEND\xae\x42\x60\x82",
        45);
}

// GoogleTest builds a new fixture for each test, so the output files of one test cannot meet those
// of another.
class ToolFiles : public ::testing::Test {
  protected:
    void SetUp() override { testing::writeFile(dir_ / "tone.wav", toneWav()); }
    std::string wav() const { return dir_ / "tone.wav"; }
    testing::TempDir dir_;
};

TEST_F(ToolFiles, FlacTaggedByMetaflac) {
    if (!testing::toolInstalled("flac") || !testing::toolInstalled("metaflac"))
        GTEST_SKIP() << "flac or metaflac missing";
    const std::string flac = dir_ / "t.flac";
    const std::string png = dir_ / "cover.png";
    testing::writeFile(png, tinyPng());
    ASSERT_EQ(testing::runTool({"flac", "--silent", "--force", "-o", flac, wav()}), 0);
    // The empty fields in the picture option leave the MIME type and the dimensions for metaflac
    // to read from the PNG itself, so the IHDR chunk has to be well formed.
    std::vector<std::string> tag = {"metaflac",
                                    "--set-tag=TITLE=Für Elise",
                                    "--set-tag=ALBUM=Bagatellen",
                                    "--set-tag=ARTIST=Ludwig van Beethoven",
                                    "--set-tag=GENRE=Classical",
                                    "--import-picture-from=3||front||" + png};
    for (const std::string& c : kComments) tag.push_back("--set-tag=" + c);
    tag.push_back(flac);
    ASSERT_EQ(testing::runTool(tag), 0);
    const auto tags = testing::readTagsFromFile(flac).tags;
    // This must be an assertion that stops the test, as the next line dereferences the result.
    ASSERT_TRUE(tags) << tags.error().message;
    EXPECT_EQ(*tags, wanted());
}

TEST_F(ToolFiles, OggVorbisFromOggenc) {
    if (!testing::toolInstalled("oggenc")) GTEST_SKIP() << "oggenc missing";
    const std::string ogg = dir_ / "t.ogg";
    std::vector<std::string> args = {"oggenc", "--quiet",    "-t", "Für Elise",
                                     "-l",     "Bagatellen", "-a", "Ludwig van Beethoven",
                                     "-G",     "Classical"};
    // oggenc takes each extra comment as two arguments, the option and then the whole KEY=value
    // text.
    for (const std::string& c : kComments) args.insert(args.end(), {"-c", c});
    args.insert(args.end(), {"-o", ogg, wav()});
    ASSERT_EQ(testing::runTool(args), 0);
    const auto tags = testing::readTagsFromFile(ogg).tags;
    ASSERT_TRUE(tags) << tags.error().message;
    EXPECT_EQ(*tags, wanted());
}

TEST_F(ToolFiles, OggOpusWithCoverFromOpusenc) {
    if (!testing::toolInstalled("opusenc")) GTEST_SKIP() << "opusenc missing";
    const std::string opus = dir_ / "t.opus";
    const std::string png = dir_ / "cover.png";
    testing::writeFile(png, tinyPng());
    // The cover travels as a Base64 METADATA_BLOCK_PICTURE comment.
    std::vector<std::string> args = {"opusenc", "--quiet",    "--title",   "Für Elise",
                                     "--album", "Bagatellen", "--artist",  "Ludwig van Beethoven",
                                     "--genre", "Classical",  "--picture", png};
    for (const std::string& c : kComments) args.insert(args.end(), {"--comment", c});
    // opusenc takes the input and the output by position, in this order and after the options.
    args.insert(args.end(), {wav(), opus});
    ASSERT_EQ(testing::runTool(args), 0);
    const auto tags = testing::readTagsFromFile(opus).tags;
    ASSERT_TRUE(tags) << tags.error().message;
    EXPECT_EQ(*tags, wanted());

    // One flipped bit in the comment header's page now fails the file.
    std::string bytes = testing::readFile(opus);
    // The file starts with the "OggS" of its first page, so the search begins just past it and
    // finds the page that opens the comment header.
    const size_t secondPage = bytes.find("OggS", 4);
    ASSERT_NE(secondPage, std::string::npos);
    // An Ogg checksum covers its whole page, header and data, so the flip must be noticed
    // whichever field it lands in. The file keeps its length, which rules out a truncation error.
    bytes[secondPage + 60] ^= 0x01;
    testing::writeFile(opus, bytes);
    const auto damaged = testing::readTagsFromFile(opus).tags;
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().message, "Ogg page checksum mismatch");
}

}  // namespace
}  // namespace shelver::metadata
