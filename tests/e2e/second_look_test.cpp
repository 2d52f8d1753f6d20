// Pass 3's second look: the one-second wait comes only when the download holds something
// that was not there when the run listed it.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "fixtures/id3_builder.h"
#include "fixtures/open_gate.h"
#include "fixtures/tools.h"
#include "library_run.h"

namespace shelver {
namespace {

class SecondLook : public testing::LibraryRun {
  public:
    void track(const std::string& name) const {
        writeFile(tmp / ("dl/Debut/" + name),
                  testing::mp3WithValues(3, testing::asciiAlbumTrack("Human", 1, "Debut"), 64));
    }
};

// The record from "left" on, where the second look shows.
std::string recordEnd(const std::string& record) {
    const size_t at = record.find(",\"left\":");
    const size_t end = record.find(",\"onFiled\":");
    if (at == std::string::npos || end == std::string::npos) return record;
    return record.substr(at + 1, end - at - 1);
}

TEST_F(SecondLook, WaitsOnlyForAnEntryThatArrivedSinceTheListing) {
    struct Case {
        std::string name;
        std::function<void(const SecondLook&)> prepare;
        // Written into the download while the run reads the tags, after its listing.
        std::string arrives;
        std::string recordEnd;
        Lines download;  // what stays of it
    };
    const Case cases[] = {
        {"nothing hidden", [](const SecondLook&) {}, "", R"("left":[],"lookedAgain":false)", {}},
        {"hidden files there from the start",
         [](const SecondLook& t) {
             writeFile(t.tmp / "dl/Debut/.DS_Store", "finder");
             writeFile(t.tmp / "dl/Debut/._01.mp3", "fork");
         },
         "",
         R"("left":[".DS_Store","._01.mp3"],"lookedAgain":false)",
         {"Debut/", "Debut/.DS_Store", "Debut/._01.mp3"}},
        {"a part file that appears during the run",
         [](const SecondLook&) {},
         ".01.mp3.part",
         R"("left":[".01.mp3.part"],"lookedAgain":true)",
         {"Debut/", "Debut/.01.mp3.part"}},
        {"one there from the start and one that appears",
         [](const SecondLook& t) { writeFile(t.tmp / "dl/Debut/.DS_Store", "finder"); },
         ".02.mp3.part",
         R"("left":[".02.mp3.part",".DS_Store"],"lookedAgain":true)",
         {"Debut/", "Debut/.02.mp3.part", "Debut/.DS_Store"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* dir : {"dl", "lib"}) testing::removeTree(tmp / dir);
        track("01.mp3");
        c.prepare(*this);
        RunResult r;
        if (c.arrives.empty()) {
            r = run({"--json", "dl/Debut"}, settings());
        } else {
            testing::OpenGate gate(tmp / "dl/Debut/01.mp3");
            if (!gate.ok()) {
                std::cout << "skipped: " << gate.reason() << "\n";
                continue;
            }
            std::thread runner([&] { r = run({"--json", "dl/Debut"}, settings()); });
            EXPECT_TRUE(gate.waitForOpen()) << "the run never read the tags";
            writeFile(tmp / ("dl/Debut/" + c.arrives), "part");
            gate.release();
            runner.join();
        }
        EXPECT_EQ(r.status, 0) << r.stderrText;
        EXPECT_EQ(recordEnd(r.stdoutText), c.recordEnd);
        EXPECT_EQ(listTree(tmp / "dl"), c.download);
        EXPECT_EQ(listTree(tmp / "lib"),
                  (Lines{"Bjork/", "Bjork/Debut/", "Bjork/Debut/1 Human.mp3"}));
    }
}

// The preview tells the same: hidden files that were there from the start are no reason to
// look again.
TEST_F(SecondLook, ThePreviewDoesNotPromiseAWaitForHiddenFilesFromTheStart) {
    track("01.mp3");
    writeFile(tmp / "dl/Debut/.DS_Store", "finder");
    RunOptions options;
    options.binary = testing::previewPath();
    options.args = {"dl/Debut"};
    options.env = settings();
    options.cwd = tmp.path();
    const RunResult r = runTuneShelver(options);
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_NE(r.stdoutText.find("\nDownload directory: stays\n"), std::string::npos)
        << r.stdoutText;
}

}  // namespace
}  // namespace shelver
