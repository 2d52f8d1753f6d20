// The plan file's bytes: every path comes back as it went in, and anything short of a whole
// plan of this version reads as none.
#include "driver/plan_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixtures/files.h"

namespace shelver::driver {
namespace {

bool samePlan(const PlanText& a, const PlanText& b) {
    return a.albumPath == b.albumPath && a.albumDirectory == b.albumDirectory &&
           a.moves == b.moves && a.folders == b.folders;
}

TEST(PlanFile, EveryByteOfAPathComesBack) {
    const PlanText plans[] = {
        {"/lib/Bjork/Homogenic", "/lib/Bjork/Homogenic", {}},
        {"/lib/A: B\n12:3",
         "/lib/A_ B\n12_3",
         {{"01.flac", "/lib/A_ B\n12_3/1 One.flac"},
          {"bad \xff\xfe name\n", std::string("/lib/\0x", 7)},
          {"Scans", "/lib/A_ B\n12_3/Scans"},
          {"", "/"}}},
        {"/lib/Bjork/Homogenic",
         "/lib/Bjork/Homogenic",
         {{"CD1/01.flac", "/lib/Bjork/Homogenic/1-01 Hunter.flac"}},
         {{"CD1", "/lib/Bjork/Homogenic"}, {"CD2/a \n b", "/lib/Bjork/Homogenic/CD2"}}},
    };
    for (const PlanText& plan : plans) {
        SCOPED_TRACE(plan.albumPath);
        const auto decoded = decodePlan(encodePlan(plan));
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(samePlan(*decoded, plan));
    }
}

// The bytes made from a run's plan are those of its text, relative paths made absolute and
// sources taken below the download however it is spelt.
TEST(PlanFile, ARunsPlanGivesTheBytesOfItsText) {
    sorting::RunPlan plan;
    plan.download = "dl//Album/";
    plan.albumPath = Result<std::string>("lib/A/B: C");
    plan.albumDirectory = "lib/A/B_ C";
    plan.moves = {
        {"dl/Album/01 x.flac", "lib/A/B_ C/01 X.flac", sorting::MoveReason::kOwnTags, false, {}},
        {"dl/Album/Scans", "/elsewhere/Scans", sorting::MoveReason::kCompanion, true,
         std::string("a directory")},
        {"other/02.flac", "lib/A/B_ C/02.flac", sorting::MoveReason::kOwnTags, false, {}},
        // Spelt untidily, absolute or not, one after another.
        {"dl/Album//./CD1/../03.flac",
         "/lib//A/./B_ C/03.flac/",
         sorting::MoveReason::kOwnTags,
         false,
         {}},
        {"/dl/Album/04.flac",
         "lib/A/../A/B_ C//04.flac",
         sorting::MoveReason::kOwnTags,
         false,
         {}}};
    // The folders whose audio named an album, the download's own left out; the others not.
    const auto folder = [](std::string path, std::string destination, bool heldAudio) {
        sorting::CompanionFolder f{std::move(path), Result<std::string>(std::move(destination))};
        f.heldAudio = heldAudio;
        return f;
    };
    plan.folders = {folder("dl/Album/CD1", "lib/A/B: C", true),
                    folder("dl/Album/Scans", "lib/A/B: C/Scans", false),
                    folder("dl/Album", "lib/A/B: C", true)};
    for (const std::string_view working : {"/home/u", ""}) {
        SCOPED_TRACE(working);
        EXPECT_EQ(encodeRunPlan(plan, working), encodePlan(planTextOf(plan, working)));
    }
    plan.albumPath = Result<std::string>(std::unexpected(Error{"no path"}));
    plan.albumDirectory.reset();
    EXPECT_EQ(encodeRunPlan(plan, "/home/u"), encodePlan(planTextOf(plan, "/home/u")));
}

// A run's plan large enough to be written in several pieces.
sorting::RunPlan bigPlan(const std::string& download, size_t moves, size_t nameBytes) {
    sorting::RunPlan plan;
    plan.download = download;
    plan.albumPath = Result<std::string>("/lib/A/B");
    plan.albumDirectory = "/lib/A/B";
    const std::string name(nameBytes, 'n');
    for (size_t i = 0; i < moves; ++i) {
        const std::string number = std::to_string(i);
        plan.moves.push_back({download + "/" + number + name + ".flac",
                              "/lib/A/B/" + number + name + "\n.flac",
                              sorting::MoveReason::kOwnTags, false});
    }
    return plan;
}

// Written in pieces, fresh or over a stopped run's plan, the file holds the bytes made whole;
// one past the limit fails and leaves no file of its own, a stopped run's plan as it was.
TEST(PlanFile, AKeptPlanHoldsTheBytesMadeWhole) {
    const testing::TempDir dir;
    const std::string download = dir / "dl";
    testing::makeDirs(download);
    const std::string file = download + "/" + std::string(kPlanFileName);
    const sorting::RunPlan first = bigPlan(download, 40000, 40);
    const sorting::RunPlan second = bigPlan(download, 3, 40);
    const std::string bytes = encodeRunPlan(first, "");
    ASSERT_GT(bytes.size(), size_t{3} << 20);

    const auto fresh = keepRunPlanFile(download, first, "", std::nullopt);
    ASSERT_TRUE(fresh) << fresh.error().message;
    EXPECT_EQ(testing::readFile(file), bytes);
    const auto replaced = keepRunPlanFile(download, second, "", *fresh);
    ASSERT_TRUE(replaced) << replaced.error().message;
    EXPECT_EQ(testing::readFile(file), encodeRunPlan(second, ""));
    EXPECT_EQ(testing::listTree(download), std::vector<std::string>{std::string(kPlanFileName)});

    const sorting::RunPlan huge = bigPlan(download, kPlanFileLimit / 8000 + 1, 4000);
    const std::string tooLarge = "write " + file + ": file too large";
    const auto over = keepRunPlanFile(download, huge, "", *replaced);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, tooLarge);
    EXPECT_EQ(testing::readFile(file), encodeRunPlan(second, ""));
    EXPECT_EQ(testing::listTree(download), std::vector<std::string>{std::string(kPlanFileName)});
    ASSERT_EQ(::unlink(file.c_str()), 0);
    const auto overFresh = keepRunPlanFile(download, huge, "", std::nullopt);
    ASSERT_FALSE(overFresh);
    EXPECT_EQ(overFresh.error().message, tooLarge);
    EXPECT_EQ(testing::listTree(download), std::vector<std::string>{});
}

TEST(PlanFile, OnlyAWholePlanOfThisVersionReads) {
    const std::string whole = encodePlan({"/lib/Bjork/Homogenic",
                                          "/lib/Bjork/Homogenic",
                                          {{"01.flac", "/lib/Bjork/x.flac"}},
                                          {{"CD1", "/lib/Bjork/Homogenic"}}});
    // A file cut anywhere short, as a crash while writing would leave one.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(decodePlan(whole.substr(0, cut)));
    }
    struct Case {
        std::string name;
        std::string bytes;
    };
    const Case cases[] = {
        {"another version",
         "tune-shelver plan 3\nalbum-path 4:/lib\nalbum-directory 4:/lib\nend\n"},
        {"folders in a plan of version 1",
         "tune-shelver plan 1\nalbum-path 4:/lib\nalbum-directory 4:/lib\n"
         "folder 3:CD1 4:/lib\nend\n"},
        {"the download as a folder",
         "tune-shelver plan 2\nalbum-path 4:/lib\nalbum-directory 4:/lib\n"
         "folder 0: 4:/lib\nend\n"},
        {"a folder to a relative album",
         "tune-shelver plan 2\nalbum-path 4:/lib\nalbum-directory 4:/lib\n"
         "folder 3:CD1 3:lib\nend\n"},
        {"more after the end", whole + "x"},
        {"a length past the file",
         "tune-shelver plan 1\nalbum-path 99:/lib\nalbum-directory 4:/lib\nend\n"},
        {"a length without digits",
         "tune-shelver plan 1\nalbum-path :\nalbum-directory 4:/lib\nend\n"},
        {"a relative album", "tune-shelver plan 1\nalbum-path 3:lib\nalbum-directory 3:lib\nend\n"},
        {"an empty album", "tune-shelver plan 1\nalbum-path 0:\nalbum-directory 0:\nend\n"},
        {"a huge length", "tune-shelver plan 1\nalbum-path 99999999999999999999:/lib\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decodePlan(c.bytes));
    }
}

// A plan a run of the version before left reads as it did: the same album and moves, and no
// folders recorded.
TEST(PlanFile, APlanOfVersion1ReadsAsBefore) {
    const auto decoded = decodePlan(
        "tune-shelver plan 1\nalbum-path 20:/lib/Bjork/Homogenic\n"
        "album-directory 20:/lib/Bjork/Homogenic\nmove 7:01.flac 17:/lib/Bjork/x.flac\nend\n");
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(samePlan(
        *decoded,
        {"/lib/Bjork/Homogenic", "/lib/Bjork/Homogenic", {{"01.flac", "/lib/Bjork/x.flac"}}, {}}));
}

}  // namespace
}  // namespace shelver::driver
