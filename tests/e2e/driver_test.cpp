// The run driver through the built binary: directory choice, settings check,
// listing, the untagged hand-off, log lines and exit status.
#include <gtest/gtest.h>

#include "fixtures/aliases.h"
#include "fixtures/files.h"

namespace shelver {
namespace {

// Each test lays out files in a temporary directory, starts the built binary there and compares
// exit status, log lines and the files left behind. settings() gives a complete environment from
// which the tests drop or replace single entries, and run() uses the temporary directory as
// working directory, so that a relative argument such as "dl" resolves inside it. Together the
// tests show the order of a run's steps: the directory is chosen, the settings are checked, the
// directory is listed, and then it is handed off. Cases looped over within one test share one
// temporary directory, so a case that moves files has to put them back.
class Driver : public ::testing::Test {
  protected:
    Env settings() const {
        return testing::librarySettings(tmp / "lib", "{{.AlbumArtist}}/{{.Album}}", "{{.Title}}",
                                        tmp / "untagged");
    }
    RunResult run(const std::vector<std::string>& args, const Env& env) const {
        return testing::runIn(tmp.path(), args, env);
    }
    TempDir tmp;
};

// Both the directory and all settings are absent here, so the single message proves which check
// comes first.
TEST_F(Driver, WithoutArgumentOrEventTheDirectoryIsMissingBeforeAnySetting) {
    const RunResult r = run({}, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.logMessages, Lines{"ERROR: missing any reference to a path"});
    EXPECT_TRUE(r.stampsWellFormed) << r.stderrText;
}

// Several settings are left out at once in the first two cases and just the earliest is reported:
// without the path template and the untagged root, the message names the path template.
TEST_F(Driver, ChecksTheSettingsInTheirFixedOrder) {
    writeFile(tmp / "dl/a.txt", "x");
    struct Case {
        std::vector<std::string> unset;
        std::string message;
    };
    const Case cases[] = {
        {{"LIBRARY_ROOT", "LIBRARY_FILETEMPLATE_PATH", "LIBRARY_FILETEMPLATE_FILE",
          "LIBRARY_NOTAGS_ROOT"},
         "missing LIBRARY_ROOT"},
        {{"LIBRARY_FILETEMPLATE_PATH", "LIBRARY_NOTAGS_ROOT"}, "missing LIBRARY_FILETEMPLATE_PATH"},
        {{"LIBRARY_FILETEMPLATE_FILE"}, "missing LIBRARY_FILETEMPLATE_FILE"},
        {{"LIBRARY_NOTAGS_ROOT"}, "missing LIBRARY_NOTAGS_ROOT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Env env;
        // Unset means left out of the environment altogether; an empty value is a case of its own,
        // tested with the roots below.
        for (const auto& kv : settings()) {
            if (std::find(c.unset.begin(), c.unset.end(), kv.first) == c.unset.end()) {
                env.push_back(kv);
            }
        }
        const RunResult r = run({"dl"}, env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.logMessages, Lines{"ERROR: " + c.message});
    }
    // The folder serves all cases, so one look at the end shows that none of them moved it.
    EXPECT_EQ(listTree(tmp / "dl"), Lines{"a.txt"});
}

// The accepted values span the signed 64-bit range, with an optional sign and leading zeros.
// 9223372036854775807 passes and the next integer fails. An empty value counts as malformed, not
// as unset.
TEST_F(Driver, FilenameLimitMustBeADecimalInteger) {
    struct Case {
        std::string value;
        bool accepted;
    };
    const Case cases[] = {
        {"255", true},
        {"+255", true},
        {"0255", true},
        {"-1", true},
        {"0", true},
        {"9223372036854775807", true},
        {"-9223372036854775808", true},
        {"", false},
        {" 255", false},
        {"255 ", false},
        {"0x10", false},
        {"1_000", false},
        {"9223372036854775808", false},
        {"+", false},
        {"2.5", false},
        {"--1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("FILENAME_LIMIT=[" + c.value + "]");
        Env env = settings();
        env.emplace_back("FILENAME_LIMIT", c.value);
        // An empty directory: an accepted limit gets as far as the listing.
        testing::makeDirs(tmp / "empty");
        const RunResult r = run({"empty"}, env);
        EXPECT_EQ(r.status, 1);
        // The value is repeated as given, without quotes or trimming, so for the empty value the
        // message ends right after the colon and its space.
        EXPECT_EQ(r.logMessages,
                  Lines{c.accepted ? "ERROR: no files found"
                                   : "ERROR: unable to parse FILENAME_LIMIT: " + c.value});
    }
}

// Mistakes that would file into the working directory, a folder named "~" or names
// ending in "_": each download's run refuses them, and nothing moves.
TEST_F(Driver, RootsAreAbsoluteAndValuesHaveNoCarriageReturn) {
    writeFile(tmp / "dl/a.txt", "x");
    const std::string cr =
        ": the value ends in a carriage return (a file with Windows line "
        "endings?)";
    struct Case {
        std::string name, value, message;  // message empty: the run files the download
    };
    const Case cases[] = {
        {"LIBRARY_ROOT", "", "missing LIBRARY_ROOT"},
        {"LIBRARY_ROOT", "lib", "LIBRARY_ROOT must be an absolute path: lib"},
        {"LIBRARY_ROOT", "~/Music", "LIBRARY_ROOT must be an absolute path: ~/Music"},
        {"LIBRARY_ROOT", tmp / "lib\r", "LIBRARY_ROOT" + cr},
        {"LIBRARY_NOTAGS_ROOT", "", "missing LIBRARY_NOTAGS_ROOT"},
        {"LIBRARY_NOTAGS_ROOT", "untagged",
         "LIBRARY_NOTAGS_ROOT must be an absolute path: untagged"},
        {"LIBRARY_NOTAGS_ROOT", tmp / "untagged\r", "LIBRARY_NOTAGS_ROOT" + cr},
        {"LIBRARY_DUPLICATES_ROOT", "dupes",
         "LIBRARY_DUPLICATES_ROOT must be an absolute path: dupes"},
        {"LIBRARY_FILETEMPLATE_FILE", "", "missing LIBRARY_FILETEMPLATE_FILE"},
        {"LIBRARY_FILETEMPLATE_PATH", "{{.Album}}\r", "LIBRARY_FILETEMPLATE_PATH" + cr},
        {"LIBRARY_DUPLICATES_ROOT", "", ""},
        {"LIBRARY_DUPLICATES_ROOT", tmp / "dupes", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + "=[" + c.value + "]");
        Env env = settings();
        // The old entry is removed before the new one is added, because with two entries of one
        // name it would be open which of them the run reads.
        std::erase_if(env, [&](const auto& kv) { return kv.first == c.name; });
        env.emplace_back(c.name, c.value);
        const RunResult r = run({"dl"}, env);
        // The duplicates root may be empty, unlike the other two roots, which are then reported as
        // missing.
        if (c.message.empty()) {
            EXPECT_EQ(r.status, 0) << r.stderrText;
            EXPECT_EQ(listTree(tmp / "untagged"), (Lines{"dl/", "dl/a.txt"}));
            // The accepted run took dl away whole. The next case needs it back, and a leftover
            // untagged/dl would make a later hand-off fail as already existing.
            testing::removeTree(tmp / "untagged");
            writeFile(tmp / "dl/a.txt", "x");
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.logMessages, Lines{"ERROR: " + c.message});
        // The whole temporary directory is listed, not just dl, so a folder "lib" or "~" made in
        // the working directory would show up.
        EXPECT_EQ(listTree(tmp.path()), (Lines{"dl/", "dl/a.txt"}));
    }
}

TEST_F(Driver, ListingErrorsCarryThePlatformReason) {
    writeFile(tmp / "file", "x");
    struct Case {
        std::string dir, message;
    };
    // The path in the message is the argument as given, relative or absolute. An empty argument
    // still counts as a given directory: it fails on opening, not as a missing reference.
    const Case cases[] = {
        {"missing", "ERROR: open missing: no such file or directory"},
        {tmp / "file", "ERROR: open " + tmp / "file" + ": not a directory"},
        {"", "ERROR: open : no such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        const RunResult r = run({c.dir}, settings());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.logMessages, Lines{c.message});
    }
}

// The question mark becomes an underscore in the destination, while the log line keeps the
// source's own name. Hidden files and subfolders travel along because the directory moves as a
// whole.
TEST_F(Driver, HandsOffAnUntaggedDownloadWholeUnderItsCleanedName) {
    writeFile(tmp / "dl/Live?/cover.jpg", "jpg");
    writeFile(tmp / "dl/Live?/.hidden", "h");
    writeFile(tmp / "dl/Live?/CD1/01.flac", "not really audio");
    const RunResult r = run({"dl/Live?"}, settings());
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_TRUE(r.stampsWellFormed) << r.stderrText;
    EXPECT_EQ(r.logMessages, (Lines{"no tags found, moving to notags folder",
                                    "moving \"dl/Live?\" => \"" + tmp / "untagged/Live_" + "\""}));
    EXPECT_EQ(listTree(tmp / "untagged"), (Lines{"Live_/", "Live_/.hidden", "Live_/CD1/",
                                                 "Live_/CD1/01.flac", "Live_/cover.jpg"}));
    // Just the download itself goes; its parent stays, now empty.
    EXPECT_EQ(listTree(tmp / "dl"), Lines{});
}

// The destination is named after the last non-empty part of the path, here "Some Album".
TEST_F(Driver, ATrailingSlashDoesNotHideTheDirectorysName) {
    writeFile(tmp / "dl/Some Album/info.txt", "i");
    const RunResult r = run({"dl/Some Album/"}, settings());
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(listTree(tmp / "untagged"), (Lines{"Some Album/", "Some Album/info.txt"}));
}

TEST_F(Driver, AnExistingHoldingDestinationIsRefusedAndNothingMoves) {
    // The two files share a name but differ in content, so an overwrite in either direction would
    // be noticed.
    writeFile(tmp / "dl/Album/a.txt", "new");
    writeFile(tmp / "untagged/Album/a.txt", "old");
    const RunResult r = run({"dl/Album"}, settings());
    EXPECT_EQ(r.status, 1);
    // No progress line for a refused move.
    EXPECT_EQ(r.logMessages, (Lines{"no tags found, moving to notags folder",
                                    "ERROR: file already exists: " + tmp / "untagged/Album"}));
    EXPECT_EQ(readFile(tmp / "dl/Album/a.txt"), "new");
    EXPECT_EQ(readFile(tmp / "untagged/Album/a.txt"), "old");
}

TEST_F(Driver, AnEmptyDirectoryIsNoDownload) {
    testing::makeDirs(tmp / "dl/Empty");
    const RunResult r = run({"dl/Empty"}, settings());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.logMessages, Lines{"ERROR: no files found"});
    // The refused directory is left in place, not removed or handed off.
    EXPECT_EQ(listTree(tmp / "dl"), Lines{"Empty/"});
}

}  // namespace
}  // namespace shelver
