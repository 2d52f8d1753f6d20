// Files tagged by real Debian tools (eyeD3, kid3-cli), read back; skipped when a tool is absent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixtures/files.h"
#include "fixtures/id3_builder.h"
#include "fixtures/sample_track.h"
#include "fixtures/tag_files.h"
#include "fixtures/tools.h"
#include "fixtures/track_tags_printer.h"
#include "metadata/tag_reading.h"

extern char** environ;

namespace shelver::metadata {
namespace {

const std::string kTitle = "Caf\xC3\xA9 \xE4\xB8\x80";  // "Café 一": 20 00 00 4E in UTF-16LE

struct ToolCase {
    const char* tool;
    // The third character is compared with the version byte of the written tag, so the form must
    // stay digit, dot, digit.
    const char* version;  // "2.3" or "2.4"
};

// Each ToolCase runs as a test of its own, so one absent tool skips only its own cases.
class TaggedByTool : public ::testing::TestWithParam<ToolCase> {};

// A comment and a picture whose descriptions end in " 一" (20 00 00 4E in
// UTF-16LE) ride along, so the description terminators of real files are read.
std::vector<std::string> toolArgs(const ToolCase& c, const std::string& file,
                                  const std::string& cover) {
    // Compared as std::string, because == on two const char* would compare addresses.
    const bool v24 = std::string(c.version) == "2.4";
    const std::string described = "Beschreibung \xE4\xB8\x80";
    // Every tool name other than eyeD3 gets the kid3-cli commands below, so a third tool needs its
    // own branch.
    if (std::string(c.tool) == "eyeD3") {
        // clang-format off
        return {"eyeD3", v24 ? "--to-v2.4" : "--to-v2.3",
                "-t", kTitle, "-a", "Artist", "-A", "Album", "-b", "Album Artist",
                "--composer", "Comp", "-G", "Rock", "--recording-date", "2004",
                "-n", "3", "-N", "12", "-d", "1", "-D", "2",
                "-c", "Kommentar:" + described,
                "--add-image=" + cover + ":FRONT_COVER:" + described,
                file};
        // clang-format on
    }
    // clang-format off
    return {"kid3-cli",
            "-c", v24 ? "config Tag.id3v2Version ID3v2_4_0" : "config Tag.id3v2Version ID3v2_3_0",
            "-c", "config Tag.textEncoding TE_UTF16",
            "-c", "set title '" + kTitle + "'",
            "-c", "set artist Artist",
            "-c", "set album Album",
            "-c", "set 'album artist' 'Album Artist'",
            "-c", "set composer Comp",
            "-c", "set genre Rock",
            "-c", v24 ? "set date 2004-05-06" : "set date 2004",
            "-c", "set track 3/12",
            "-c", "set 'disc number' 1/2",
            "-c", "set comment '" + described + "'",
            "-c", "set picture:'" + cover + "' '" + described + "'",
            "-c", "save",
            file};
    // clang-format on
}

TEST_P(TaggedByTool, ReadsEveryValue) {
    const ToolCase& c = GetParam();
    if (!testing::toolInstalled(c.tool)) GTEST_SKIP() << c.tool << " is not installed";
    testing::TempDir dir;
    const std::string file = dir / "track.mp3";
    testing::writeFile(file, testing::fakeMpegAudio(100 * 417));
    const std::string cover = dir / "cover.png";
    // Only the eight signature bytes are those of a PNG; the 3000 FF bytes after them are filler,
    // not a decodable image.
    testing::writeFile(cover, "\x89PNG\r\n\x1A\n" + std::string(3000, '\xFF'));
    // The tool edits track.mp3 in place, so a failed run must stop here, before the untagged file
    // is read back.
    ASSERT_EQ(testing::runTool(toolArgs(c, file, cover), dir.path()), 0);
    const std::string bytes = testing::readFile(file);
    // Byte 3 of an ID3v2 tag is its major version. Checking it proves that the tool obeyed the
    // version option; otherwise a 2.3 case could quietly test a 2.4 tag.
    ASSERT_EQ(bytes.substr(0, 4), std::string("ID3") + (c.version[2] == '3' ? '\x03' : '\x04'));
    // Without the picture and comment frames the file would lack the description terminators that
    // this test is meant to cover.
    ASSERT_NE(bytes.find("APIC"), std::string::npos);
    ASSERT_NE(bytes.find("COMM"), std::string::npos);
    const auto tags = testing::readTagsFromFile(file).tags;
    ASSERT_TRUE(tags) << tags.error().message;
    // All cases share one expected value although the tools are fed differently: kid3-cli stores
    // 2004-05-06 for 2.4 and 2004 for 2.3, and takes 3/12 where eyeD3 gets 3 and 12 apart. The
    // reader has to bring these to the same tags.
    EXPECT_EQ(*tags, testing::sampleTrackTags(kTitle));
}

INSTANTIATE_TEST_SUITE_P(Tools, TaggedByTool,
                         ::testing::Values(ToolCase{"eyeD3", "2.3"}, ToolCase{"eyeD3", "2.4"},
                                           ToolCase{"kid3-cli", "2.3"},
                                           ToolCase{"kid3-cli", "2.4"}),
                         [](const auto& info) {
                             // GoogleTest requires parameter names to be unique and made of
                             // letters, digits and underscores. Tool and version together keep the
                             // four apart.
                             std::string name =
                                 std::string(info.param.tool) + "_v" + info.param.version;
                             for (char& ch : name) {
                                 // For example, kid3-cli_v2.4 becomes kid3_cli_v2_4.
                                 if (ch == '-' || ch == '.') ch = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace shelver::metadata
