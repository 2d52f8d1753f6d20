// The planned state: what a sequence of planned moves leaves, as later steps see it.
#include "sorting/planned_state.h"

#include <gtest/gtest.h>

#include "fixtures/aliases.h"
#include "fixtures/files.h"

namespace shelver::sorting {
namespace {

struct Step {
    std::string from, to;
    std::string error = "";  // empty: planned
};

struct Listing {
    std::string directory;
    Lines names;  // directories end in '/'
};

struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<Listing> after;
};

Lines namesOf(const std::vector<DirEntry>& entries) {
    Lines out;
    for (const DirEntry& e : entries) out.push_back(e.name + (e.isDirectory ? "/" : ""));
    return out;
}

// One entry passed along many names, then each name the relay left is free again but
// the last: enough moves that the planner's indexes grow several times on the way.
std::vector<Step> relay() {
    std::vector<Step> steps = {{"dl/a", "lib/n0"}};
    for (int i = 0; i < 300; ++i) {
        steps.push_back({"lib/n" + std::to_string(i), "lib/n" + std::to_string(i + 1)});
    }
    steps.push_back({"dl/b", "lib/n150"});
    steps.push_back({"dl/Scans", "lib/n300", "file already exists: lib/n300"});
    return steps;
}

TEST(PlannedState, LaterStepsSeeThePlannedState) {
    const Case cases[] = {
        {"an entry relayed through many names",
         relay(),
         {{"lib", {"n150", "n300"}}, {"dl", {"Scans/"}}}},
        {"a moved file frees its name",
         {{"dl/a", "lib/a"}, {"dl/b", "dl/a"}},
         {{"dl", {"Scans/", "a"}}, {"lib", {"a"}}}},
        {"one destination for two entries",
         {{"dl/a", "lib/x"}, {"dl/b", "lib/x", "file already exists: lib/x"}},
         {{"lib", {"x"}}}},
        {"a directory moves with its contents",
         {{"dl/Scans", "lib/S"},
          {"dl/a", "lib/S/a"},
          {"dl/b", "lib/S/back.jpg", "file already exists: lib/S/back.jpg"}},
         {{"lib/S", {"a", "back.jpg"}}, {"dl", {"b"}}}},
        {"what lay below a moved directory is gone from there",
         {{"dl/Scans", "lib/S"},
          {"dl/Scans/back.jpg", "lib/b", "open dl/Scans/back.jpg: no such file or directory"}},
         {{"dl", {"a", "b"}}}},
        {"a planned file in a parent chain",
         {{"dl/a", "lib/f"}, {"dl/b", "lib/f/b", "mkdir lib/f: not a directory"}},
         {{"lib", {"f"}}}},
        {"an entry moved on from a moved directory",
         {{"dl/Scans", "lib/S"}, {"lib/S/back.jpg", "lib/T/back.jpg"}, {"dl/a", "lib/S/back.jpg"}},
         {{"lib/S", {"back.jpg"}}, {"lib/T", {"back.jpg"}}, {"lib", {"S/", "T/"}}}},
        {"each listing holds what arrives in its own directory, made or moved in",
         {{"dl/a", "lib/X/Y/a"}, {"dl/b", "lib/X/b"}, {"dl/Scans", "lib/X/Y/Scans"}},
         {{"lib", {"X/"}},
          {"lib/X", {"Y/", "b"}},
          {"lib/X/Y", {"Scans/", "a"}},
          {"lib/X/Y/Scans", {"back.jpg"}},
          {"dl", {}}}},
        {"a name asked about in a directory that moves away after",
         {{"dl/a", "dl/Scans/a"}, {"dl/Scans", "lib/S"}, {"dl/b", "dl/Scans/back.jpg"}},
         {{"lib", {"S/"}}}},
        {"a name asked about in a directory whose parent moves away after",
         {{"dl/a", "dl/Scans/a"}, {"dl", "lib/dl"}, {"lib/dl/b", "dl/Scans/back.jpg"}},
         {{"lib/dl", {"Scans/"}}}},
        {"a directory into itself",
         {{"dl/Scans", "dl/Scans/inner/Scans", "read dl/Scans: is a directory"}},
         {{"dl", {"Scans/", "a", "b"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        writeFile(tmp / "dl/a", "a");
        writeFile(tmp / "dl/b", "b");
        writeFile(tmp / "dl/Scans/back.jpg", "back");
        testing::makeDirs(tmp / "lib");
        const auto rel = [&](const std::string& p) { return tmp / p; };
        PlannedState planner;
        for (const Step& step : c.steps) {
            const Status planned =
                planner.move(rel(step.from), rel(step.to), MoveReason::kCompanion);
            std::string error = planned ? "" : planned.error().message;
            // Messages name the paths as given; show them below the temporary directory.
            for (size_t at; (at = error.find(tmp.path() + "/")) != std::string::npos;) {
                error.erase(at, tmp.path().size() + 1);
            }
            EXPECT_EQ(error, step.error) << step.from << " => " << step.to;
            if (!planned) break;
        }
        for (const Listing& listing : c.after) {
            const auto entries = planner.list(rel(listing.directory));
            ASSERT_TRUE(entries) << entries.error().message;
            EXPECT_EQ(namesOf(*entries), listing.names) << listing.directory;
        }
        EXPECT_EQ(testing::listTree(tmp / "lib"), Lines{}) << "the plan changed the disk";
    }
}

}  // namespace
}  // namespace shelver::sorting
