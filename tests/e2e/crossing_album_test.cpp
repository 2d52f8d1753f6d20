// An album filed into a library on another file system that fills up part way: the tracks
// before the one that does not fit are filed and recorded, it and the rest stay.
#include <gtest/gtest.h>

#include "fixtures/aliases.h"
#include "fixtures/files.h"
#include "fixtures/mount.h"
#include "fixtures/sample_track.h"
#include "library_run.h"

namespace shelver {
namespace {

using testing::albumTrack;
using testing::TmpfsMount;

class CrossingAlbum : public testing::LibraryRun {};

TEST_F(CrossingAlbum, AFullLibraryPartWayFilesTheTracksBeforeItAndRecordsExactlyThose) {
    TmpfsMount small("1m");
    if (!small.ok()) GTEST_SKIP() << small.reason();
    const std::string titles[] = {"Hunter", "Joga", "Unravel", "Bachelorette"};
    for (int i = 0; i < 4; ++i) {
        testing::writeMp3(tmp / ("dl/Album/0" + std::to_string(i + 1) + ".mp3"),
                          albumTrack(titles[i], i + 1), 400 << 10);
    }
    writeFile(tmp / "dl/Album/cover.jpg", "jpeg");
    const std::string third = readFile(tmp / "dl/Album/03.mp3");
    const std::string lib = small.path() + "/lib";
    const std::string album = lib + "/Bjork/Homogenic";

    const RunResult r = run({"--json", "dl/Album"}, settings(lib));
    EXPECT_EQ(r.status, 1) << r.stderrText;
    ASSERT_FALSE(r.logMessages.empty());
    EXPECT_EQ(r.logMessages.back(),
              "ERROR: write " + album + "/3 Unravel.mp3: no space left on device");
    EXPECT_EQ(listTree(lib), (Lines{"Bjork/", "Bjork/Homogenic/", "Bjork/Homogenic/1 Hunter.mp3",
                                    "Bjork/Homogenic/2 Joga.mp3"}));
    EXPECT_EQ(listTree(tmp / "dl"),
              (Lines{"Album/", "Album/03.mp3", "Album/04.mp3", "Album/cover.jpg"}));
    EXPECT_EQ(readFile(tmp / "dl/Album/03.mp3"), third);
    // The record lists the two moves made, and no other.
    const size_t from = r.stdoutText.find("\"moves\":[");
    ASSERT_NE(from, std::string::npos) << r.stdoutText;
    const std::string moves = r.stdoutText.substr(from, r.stdoutText.find(']', from) - from);
    EXPECT_EQ(moves, "\"moves\":[{\"from\":\"" + tmp / "dl/Album/01.mp3" + "\",\"to\":\"" + album +
                         "/1 Hunter.mp3\",\"reason\":\"own-tags\"},{\"from\":\"" +
                         tmp / "dl/Album/02.mp3" + "\",\"to\":\"" + album +
                         "/2 Joga.mp3\",\"reason\":\"own-tags\"}");
}

}  // namespace
}  // namespace shelver
