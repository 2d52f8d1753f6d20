// The preview executable: its plan is what the real run then does, and it changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <map>

#include "base/log.h"
#include "control/json.h"
#include "fixtures/aliases.h"
#include "fixtures/files.h"
#include "fixtures/flac_builder.h"
#include "fixtures/id3_builder.h"
#include "fixtures/mount.h"
#include "fixtures/sample_track.h"
#include "fixtures/tools.h"
#include "scenarios.h"

namespace shelver {
namespace {

using testing::mp3WithValues;
// What a text plan says, with the moves as the real run's progress lines would show them.
struct TextPlan {
    // Holds log text with control characters escaped, so it compares directly with a run's log
    // lines; made holds the same moves as unescaped paths, for use on a snapshot.
    Lines moving;                                           // every move the run makes, in order
    std::vector<std::pair<std::string, std::string>> made;  // from, to
    // Entries that the plan lists as hidden, not moved or created, in the order of the text.
    Lines left;
    bool gone = false;  // removed, or moved whole
};

// The first quoted text of a line, its escapes (\" \\ \xHH) undone.
std::string quotedPart(const std::string& line) {
    std::string out;
    // Starts one past the first quote. On a line without a quote, find gives npos and npos + 1
    // wraps to 0, so the text is read from the start of the line.
    for (size_t i = line.find('"') + 1; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] != '\\') {
            out += line[i];
        } else if (line[i + 1] == 'x') {
            // For \x1b the backslash is at i and the two digits are at i + 2 and i + 3. The value
            // goes in as one raw byte, and adding 3 leaves i on the last digit, so that the loop's
            // own ++i steps past it.
            out += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else if (const size_t k = std::string_view("abfnrtv").find(line[i + 1]);
                   k != std::string_view::npos) {
            // The two strings run in parallel: the place of the letter in the first gives the
            // control character in the second. For \n the letter is found at 3, and the fourth
            // character here is the newline.
            out += "\a\b\f\n\r\t\v"[k];
            ++i;
        } else {
            // What remains is \" or \\, which stands for the character after the backslash.
            // Skipping it here also keeps an escaped quote from ending the loop.
            out += line[++i];
        }
    }
    return out;
}

// Reads the text plan back line by line, by the fixed beginnings of its lines. The spaces in those
// beginnings are part of the match, so a change to the plan's columns must be made here too, or
// the moves silently go missing from the result.
TextPlan parsePlan(const std::string& text) {
    TextPlan plan;
    Lines lines;
    // The text must end in a newline, because the next start is taken from the newline just found.
    // An empty text gives no lines.
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    bool noneMade = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.starts_with("          => ")) {
            // A move takes two lines, the source and below it the "=>" line with the destination,
            // so the source is on the line just before. Its first quoted text is the path, even
            // where a note in brackets follows it.
            const std::string from = quotedPart(lines[i - 1]);
            const std::string to = quotedPart(line);
            // As the log writes it: control characters escaped. An identical file is removed.
            if (lines[i - 1].starts_with("  identical  ")) {
                plan.moving.push_back(
                    escapeControls("removing \"" + from + "\": the same as \"" + to + "\""));
                // The empty destination tells applyMoves to drop the file: the library holds these
                // bytes already, so nothing new appears there.
                plan.made.emplace_back(from, "");
            } else {
                plan.moving.push_back(escapeControls("moving \"" + from + "\" => \"" + to + "\""));
                plan.made.emplace_back(from, to);
            }
        } else if (line.starts_with("  none of these moves is made: ")) {
            // Only remembered here, because this line comes after the moves it cancels. They are
            // cleared once the whole text has been read.
            noneMade = true;
        } else if (line.starts_with("  hidden     ") || line.starts_with("  not moved  ") ||
                   line.starts_with("  created    ")) {
            plan.left.push_back(quotedPart(line));
        } else if (line.starts_with("Download directory: removed") ||
                   line.starts_with("Download directory: moved whole")) {
            plan.gone = true;
        }
    }
    // A plan that foresees a failure is never carried out.
    if (noneMade) {
        // Only the moves are dropped. The entries left in place and the fate of the directory
        // still hold for a run that stops before its first move.
        plan.moving.clear();
        plan.made.clear();
    }
    return plan;
}

// `path` below `root` as a relative path; a relative path as it is.
std::string belowRoot(const std::string& root, const std::string& path) {
    // The slash is part of the comparison, so that with the root /t/a the path /t/ab/x is not
    // taken for one below it. /t/a/lib/x becomes lib/x, while dl/Album/01.mp3, which the programs
    // print relative to their working directory, stays as it is.
    return path.starts_with(root + "/") ? path.substr(root.size() + 1) : path;
}

// Where each file, link and moved directory of the tree at `root` (`before`) lies once
// the moves are made; a move to "" removes its file.
Snapshot applyMoves(const std::string& root, Snapshot before,
                    const std::vector<std::pair<std::string, std::string>>& made) {
    // The moves are applied one after the other, each to the tree the one before it left, so the
    // order of the plan counts. The snapshot is a map keyed by path, so a move renames keys by
    // building a new map and leaves the values, which describe the entries, untouched.
    for (const auto& [absoluteFrom, absoluteTo] : made) {
        const std::string from = belowRoot(root, absoluteFrom);
        const std::string to = belowRoot(root, absoluteTo);
        Snapshot after;
        for (auto& [path, value] : before) {
            if (absoluteTo.empty() && path == from) continue;
            // Matches the moved entry itself or anything below it; the slash keeps dl/Album2 out
            // of a move of dl/Album. Moving dl/Album to untagged/Album turns dl/Album/notes.txt
            // into untagged/Album plus the rest of the key, /notes.txt.
            const bool inside = path == from || path.starts_with(from + "/");
            after[inside ? to + path.substr(from.size()) : path] = std::move(value);
        }
        before = std::move(after);
    }
    return before;
}

Snapshot withoutDirectories(Snapshot tree) {
    // Directories are left out of the comparison because applyMoves neither adds the folders a run
    // makes on the way to a destination nor removes the ones it empties. Files and links remain,
    // and whether the download directory is gone is checked on its own.
    std::erase_if(tree, [](const auto& entry) { return entry.second.starts_with("dir "); });
    return tree;
}

using testing::albumTrack;
using testing::inTree;
using testing::kAlbumDir;
using testing::kFile;
using testing::kPath;
using testing::Scenario;
using testing::writeMp3;

// The target is stored as written, so a relative one is resolved from the link's own folder.
// ASSERT_EQ returns from this helper alone: a failure is recorded, but the calling test goes on.
void symlinkTo(const std::string& target, const std::string& link) {
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

// Carries no state: each scenario builds its tree in a temporary directory of its own.
class PreviewMatchesTheRun : public ::testing::TestWithParam<Scenario> {};

// Runs the preview and then the real program on one tree, and holds the plan against three things
// the run leaves: its progress lines, its files and the state of the download directory. The
// preview must come first, since the real run changes the tree that both have to start from.
TEST_P(PreviewMatchesTheRun, EntryByEntryAndChangesNothing) {
    const Scenario& c = GetParam();
    TempDir tmp;
    const std::string a = tmp / "a";
    c.build(a);
    const Snapshot before = snapshot(a);

    RunOptions options;
    options.args = {"dl/Album"};
    options.env = testing::scenarioSettings(c, a);
    options.cwd = a;
    options.binary = testing::previewPath();
    const RunResult preview = runTuneShelver(options);
    // An ASSERT, since everything below takes this snapshot as the start of the real run. Had the
    // preview changed the tree, the later comparisons would mean nothing.
    ASSERT_EQ(snapshot(a), before) << "the preview changed the tree";

    // The same tree, so that both give the same destinations.
    options.binary.clear();
    // With the binary left empty, runTuneShelver starts the real program instead of the preview.
    const RunResult real = runTuneShelver(options);

    const bool fails = !c.error.empty();
    const std::string error = "ERROR: " + inTree(a, c.error);
    EXPECT_EQ(preview.status, fails ? 1 : 0) << preview.stderrText << preview.stdoutText;
    EXPECT_EQ(real.status, preview.status) << real.stderrText;
    EXPECT_EQ(preview.logMessages, fails ? Lines{error} : Lines{});
    Lines realMoves = real.logMessages;
    // Drops the scan's line and the ERROR line, which the plan's list of moves does not contain.
    std::erase_if(realMoves, [](const std::string& m) {
        return !m.starts_with("moving ") && !m.starts_with("removing ");
    });
    if (fails) {
        ASSERT_FALSE(real.logMessages.empty());
        // The real run logs its scan before it fails, so its error is looked for at the end,
        // whereas the preview logs the error and nothing else.
        EXPECT_EQ(real.logMessages.back(), error);
    }

    const TextPlan plan = parsePlan(preview.stdoutText);
    EXPECT_EQ(plan.moving, realMoves) << preview.stdoutText;
    // The tree after the real run must equal the first snapshot with the planned moves applied to
    // it. For a foreseen failure the list of moves is empty, so this also demands that the run
    // left every file and link where it was.
    EXPECT_EQ(withoutDirectories(snapshot(a)),
              withoutDirectories(applyMoves(a, before, plan.made)));
    EXPECT_EQ(plan.gone, !testing::exists(a + "/dl/Album"));
    Lines leftInA;  // the top-level entries
    for (std::string rel : listTree(a + "/dl/Album")) {
        // Directories are listed with a slash at the end. Without it, a slash still in the name
        // marks an entry further down: CD1/ becomes CD1 and is kept, while CD1/01.mp3 is skipped,
        // as the plan names just the top-level entries it leaves.
        if (rel.back() == '/') rel.pop_back();
        if (rel.find('/') == std::string::npos) leftInA.push_back("dl/Album/" + rel);
    }
    // A run that fails before the scan shows nothing of the download.
    if (preview.stdoutText.find("fails before the scan") == std::string::npos) {
        EXPECT_EQ(plan.left, leftInA);
    }
}

INSTANTIATE_TEST_SUITE_P(Downloads, PreviewMatchesTheRun, ::testing::ValuesIn(testing::scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             // GoogleTest puts this into the test's name, so the scenario names
                             // must be unique and made of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace shelver

namespace shelver {
namespace {

// The set-up and the command line: the preview fails where the run fails, with the same
// ERROR lines and exit status, and reads the words the same way. Neither moves anything
// in these cases but the ones that succeed, and the preview never writes the journal.
TEST(PreviewMatchesTheRunsSetUp, SameErrorsSameStatusSameWords) {
    const std::string cr =
        ": the value ends in a carriage return (a file with Windows line "
        "endings?)";
    // One command line with its settings, and what both programs must make of it. The moves come
    // last and have a default, so the rows in which nothing moves can leave them out.
    struct Row {
        const char* name;
        Lines args;
        Env extra;  // added to the settings, "@" for the tree's root
        int status;
        Lines errors;         // the ERROR lines of both, "@" for the tree's root
        Lines runMoves = {};  // the run's progress lines that say "moving"
    };
    // Two of the rows name the same download twice to show when a setting is checked. The bad
    // directory mode is refused once for the whole command, with no directory in the line; the
    // relative root is refused for each download, so its line appears twice and begins with
    // dl/Album.
    const Row rows[] = {
        {"a directory mode that is no number",
         {"dl/Album"},
         {{"LIBRARY_DIR_MODE", "9"}},
         1,
         {"ERROR: LIBRARY_DIR_MODE: not an octal mode: 9"}},
        {"a symbolic directory mode",
         {"dl/Album", "dl/Album"},
         {{"LIBRARY_DIR_MODE", "rwx"}},
         1,
         {"ERROR: LIBRARY_DIR_MODE: not an octal mode: rwx"}},
        {"a set-user-ID file mode",
         {"dl/Album"},
         {{"LIBRARY_FILE_MODE", "04755"}},
         1,
         {"ERROR: LIBRARY_FILE_MODE: set-id and sticky bits are not allowed for files: 04755"}},
        {"a journal in a missing folder",
         {"dl/Album"},
         {{"LIBRARY_JOURNAL", "@/missing/journal"}},
         1,
         {"ERROR: open @/missing/journal: no such file or directory"}},
        {"a journal that is a directory",
         {"dl/Album"},
         {{"LIBRARY_JOURNAL", "@/dl"}},
         1,
         {"ERROR: open @/dl: is a directory"}},
        {"a journal below a file",
         {"dl/Album"},
         {{"LIBRARY_JOURNAL", "@/dl/Album/notes.txt/journal"}},
         1,
         {"ERROR: open @/dl/Album/notes.txt/journal: not a directory"}},
        {"a journal with a carriage return",
         {"dl/Album"},
         {{"LIBRARY_JOURNAL", "@/journal\r"}},
         1,
         {"ERROR: LIBRARY_JOURNAL" + cr}},
        {"a new journal in a folder that exists",
         {"dl/Album"},
         {{"LIBRARY_JOURNAL", "@/journal"}},
         0,
         {},
         {"moving \"dl/Album\" => \"@/untagged/Album\""}},
        {"a relative root, each download's own failure",
         {"dl/Album", "dl/Album"},
         {{"LIBRARY_ROOT", "lib"}},
         1,
         {"ERROR: dl/Album: LIBRARY_ROOT must be an absolute path: lib",
          "ERROR: dl/Album: LIBRARY_ROOT must be an absolute path: lib"}},
        {"-h is help", {"-h"}, {}, 0, {}},
        {"- is a directory", {"-"}, {}, 0, {}, {"moving \"-\" => \"@/untagged/-\""}},
        {"-- ends the options", {"--", "-h"}, {}, 1, {"ERROR: open -h: no such file or directory"}},
        {"an unknown option", {"-x", "dl/Album"}, {}, 2, {"ERROR: unknown option -x (see --help)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir tmp;
        writeFile(tmp / "dl/Album/notes.txt", "from the radio");
        // A folder whose name is a single dash, for the row that passes "-" as its argument: the
        // word has to be taken as a directory name, not as an option.
        writeFile(tmp / "-/notes.txt", "a download named -");
        Env env = {{"LIBRARY_ROOT", tmp / "lib"},
                   {"LIBRARY_FILETEMPLATE_PATH", kPath},
                   {"LIBRARY_FILETEMPLATE_FILE", kFile},
                   {"LIBRARY_NOTAGS_ROOT", tmp / "untagged"}};
        for (const auto& [name, value] : row.extra) {
            // Env is a list of pairs, so adding a name that is already there would leave two
            // entries. The old one goes first, which lets a row replace one of the four base
            // settings, as the relative LIBRARY_ROOT does.
            std::erase_if(env, [&](const auto& kv) { return kv.first == name; });
            env.emplace_back(name, inTree(tmp.path(), value));
        }
        Lines errors;
        for (const std::string& e : row.errors) errors.push_back(inTree(tmp.path(), e));
        const Snapshot before = snapshot(tmp.path());

        RunOptions options;
        options.args = row.args;
        options.env = env;
        options.cwd = tmp.path();
        options.binary = testing::previewPath();
        const RunResult preview = runTuneShelver(options);
        EXPECT_EQ(preview.status, row.status) << preview.stderrText;
        EXPECT_EQ(preview.logMessages, errors);
        // Also covers the journal: in the row that names a new one in an existing folder, the
        // preview succeeds and must not have created the file.
        EXPECT_EQ(snapshot(tmp.path()), before) << "the preview changed the tree";

        options.binary.clear();
        const RunResult real = runTuneShelver(options);
        EXPECT_EQ(real.status, row.status) << real.stderrText;
        // Two copies of one log, each cut down to its own kind of line. Anything else the real run
        // reports, such as the result of its scan, falls out of both.
        Lines realErrors = real.logMessages, realMoves = real.logMessages;
        std::erase_if(realErrors, [](const std::string& m) { return !m.starts_with("ERROR: "); });
        std::erase_if(realMoves, [](const std::string& m) { return !m.starts_with("moving "); });
        EXPECT_EQ(realErrors, errors);
        Lines moves;
        for (const std::string& m : row.runMoves) moves.push_back(inTree(tmp.path(), m));
        EXPECT_EQ(realMoves, moves);
        EXPECT_EQ(parsePlan(preview.stdoutText).moving, moves) << preview.stdoutText;
        // With no move expected, the real run must leave the whole tree as it was, directories
        // included: in these rows it ends before it would make so much as the library's root.
        if (moves.empty()) {
            EXPECT_EQ(snapshot(tmp.path()), before);
        }
        // The help text is the one output in which the two differ by design, each naming its own
        // program, so it is checked by its beginning for each.
        if (row.args == Lines{"-h"}) {
            EXPECT_TRUE(preview.stdoutText.starts_with("Usage: tune-shelver-preview "));
            EXPECT_TRUE(real.stdoutText.starts_with("Usage: tune-shelver "));
        }
    }
}

// A settings file that cannot be read ends both before anything, with one line that names
// no directory, whatever its text.
TEST(PreviewMatchesTheRunsSetUp, ASettingsFileThatCannotBeReadEndsBothAlike) {
    // No settings are passed in the environment here; they would come from the .env file in the
    // working directory. Two downloads are named so that a message given once per download would
    // show up as a second line.
    TempDir tmp;
    writeFile(tmp / "dl/Album/notes.txt", "from the radio");
    writeFile(tmp / ".env", "K-EY=1\n");
    RunOptions options;
    options.args = {"dl/Album", "dl/Album"};
    options.cwd = tmp.path();
    options.binary = testing::previewPath();
    const RunResult preview = runTuneShelver(options);
    options.binary.clear();
    const RunResult real = runTuneShelver(options);
    EXPECT_EQ(preview.status, 1);
    EXPECT_EQ(real.status, 1);
    // The wording of the message is left open. What is fixed is its form, one ERROR line without
    // the directory's name, and below that both programs must give the very same line.
    ASSERT_EQ(real.logMessages.size(), 1u) << real.stderrText;
    EXPECT_TRUE(real.logMessages[0].starts_with("ERROR: ")) << real.logMessages[0];
    EXPECT_FALSE(real.logMessages[0].starts_with("ERROR: dl/Album: ")) << real.logMessages[0];
    EXPECT_EQ(preview.logMessages, real.logMessages);
    // The failure comes before any plan is begun, so not even the heading of one is printed.
    EXPECT_EQ(preview.stdoutText, "");
    EXPECT_EQ(listTree(tmp.path()), (Lines{".env", "dl/", "dl/Album/", "dl/Album/notes.txt"}));
}

// The preview opens an existing journal as the run does, and leaves it as it was.
TEST(PreviewMatchesTheRunsSetUp, AnExistingJournalIsCheckedAndNotWritten) {
    // The preview runs first, while the journal still holds nothing but the earlier line. The real
    // run then has to add the hand-off to the same file, which shows that the setting was in force
    // and that the preview left the writing undone by choice.
    TempDir tmp;
    writeFile(tmp / "dl/Album/notes.txt", "from the radio");
    writeFile(tmp / "journal", "{\"an\":\"earlier line\"}\n");
    RunOptions options;
    options.args = {"dl/Album"};
    options.env = {{"LIBRARY_ROOT", tmp / "lib"},
                   {"LIBRARY_FILETEMPLATE_PATH", kPath},
                   {"LIBRARY_FILETEMPLATE_FILE", kFile},
                   {"LIBRARY_NOTAGS_ROOT", tmp / "untagged"},
                   {"LIBRARY_JOURNAL", tmp / "journal"}};
    options.cwd = tmp.path();
    options.binary = testing::previewPath();
    const RunResult preview = runTuneShelver(options);
    EXPECT_EQ(preview.status, 0) << preview.stderrText;
    EXPECT_EQ(readFile(tmp / "journal"), "{\"an\":\"earlier line\"}\n");
    options.binary.clear();
    const RunResult real = runTuneShelver(options);
    EXPECT_EQ(real.status, 0) << real.stderrText;
    EXPECT_NE(readFile(tmp / "journal").find("\"outcome\":\"handed-off\""), std::string::npos);
}

// Puts the library and the holding folder on the mounted file system while the download stays in
// the temporary directory, so whichever way a download goes, its files cross from one file system
// to the other and cannot simply be renamed.
Env settingsWithTheLibraryOn(const testing::TmpfsMount& library) {
    return {{"LIBRARY_ROOT", library.path()},
            {"LIBRARY_FILETEMPLATE_PATH", "{{.Album}}"},
            {"LIBRARY_FILETEMPLATE_FILE", "{{.Title}}"},
            {"LIBRARY_NOTAGS_ROOT", library.path() + "/untagged"}};
}

// A directory crosses to another file system as a copied tree and a link as a link; the
// preview plans both as the real run carries them out, and foresees the one failure the
// copy meets: an entry that is no file, link or directory. Foreseen, it moves nothing.
TEST(PreviewAcrossFileSystems, PlansCompanionDirectoriesAndLinksAsTheRealRunMovesThem) {
    // One album with a folder and a link, once as it is and once with a device node inside the
    // folder. The second case shows that the check goes down into a companion directory and does
    // not stop at its name.
    struct Case {
        std::string name;
        bool deviceInScans;
        std::string error;  // empty: both runs succeed
    };
    const Case cases[] = {
        {"a tree and a link cross", false, ""},
        {"a device in the tree", true, "ERROR: read dl/Album/Scans/null: invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TmpfsMount library;
        // Mounting needs rights that the machine may not grant. The skip returns from the whole
        // test, so the remaining cases are not run either.
        if (!library.ok()) GTEST_SKIP() << library.reason();
        TempDir tmp;
        // Two equal trees: the preview reads a and the real run empties b. Both name the download
        // by the same relative path and share one library, so their lines can be compared word for
        // word, and a remains as the reference for what b held.
        for (const std::string side : {"a", "b"}) {
            writeMp3(tmp / side + "/dl/Album/01.mp3", albumTrack("Hunter", 1));
            writeFile(tmp / side + "/dl/Album/Scans/back.jpg", "back");
            writeFile(tmp / side + "/dl/Album/cover.jpg", "jpeg");
            symlinkTo("cover.jpg", tmp / side + "/dl/Album/folder.jpg");
            if (c.deviceInScans) {  // like /dev/null, which the snapshot reads as empty
                // Creating a device node takes privileges of its own, beyond those of writing to
                // the folder.
                ASSERT_EQ(::mknod((tmp / side + "/dl/Album/Scans/null").c_str(), S_IFCHR | 0644,
                                  makedev(1, 3)),
                          0);
            }
        }
        const Snapshot before = snapshot(tmp / "a");

        RunOptions options;
        options.args = {"dl/Album"};
        options.env = settingsWithTheLibraryOn(library);
        options.cwd = tmp / "a";
        options.binary = testing::previewPath();
        const RunResult preview = runTuneShelver(options);
        EXPECT_EQ(snapshot(tmp / "a"), before);
        // The preview must not have made anything on the mounted side either, not even the album's
        // folder.
        EXPECT_EQ(listTree(library.path()), Lines{});
        options.cwd = tmp / "b";
        options.binary.clear();
        const RunResult real = runTuneShelver(options);

        const std::string album = library.path() + "/Homogenic";
        Lines moving;
        if (c.error.empty()) {
            // The track goes first, in the pass for files with their own tags. The companions
            // follow in byte order, in which the capital S of Scans sorts before the small
            // letters. The folder is one move, whatever it holds.
            moving = {"moving \"dl/Album/01.mp3\" => \"" + album + "/Hunter.mp3\"",
                      "moving \"dl/Album/Scans\" => \"" + album + "/Scans\"",
                      "moving \"dl/Album/cover.jpg\" => \"" + album + "/cover.jpg\"",
                      "moving \"dl/Album/folder.jpg\" => \"" + album + "/folder.jpg\""};
        }
        EXPECT_EQ(parsePlan(preview.stdoutText).moving, moving);
        // The real run logs its scan before the moves. In the failing case the moves are empty, so
        // the error has to follow the scan directly: finding the device halfway through would
        // leave a progress line in between.
        Lines logged = {"found tags, moving based on tags"};
        logged.insert(logged.end(), moving.begin(), moving.end());
        if (!c.error.empty()) logged.push_back(c.error);
        EXPECT_EQ(real.logMessages, logged);
        EXPECT_EQ(preview.logMessages, c.error.empty() ? Lines{} : Lines{c.error});
        EXPECT_EQ(preview.status, c.error.empty() ? 0 : 1);
        EXPECT_EQ(real.status, preview.status);
        if (c.error.empty()) {
            EXPECT_EQ(listTree(album),
                      (Lines{"Hunter.mp3", "Scans/", "Scans/back.jpg", "cover.jpg", "folder.jpg"}));
            EXPECT_EQ(readFile(album + "/Scans/back.jpg"), "back");
            EXPECT_FALSE(testing::exists(tmp / "b/dl/Album"));
        } else {
            // Nothing was copied before the device was met: the library is still empty, and the
            // track in b is compared with its untouched twin in a.
            EXPECT_EQ(listTree(library.path()), Lines{});
            EXPECT_EQ(readFile(tmp / "b/dl/Album/Scans/back.jpg"), "back");
            EXPECT_EQ(readFile(tmp / "b/dl/Album/01.mp3"), readFile(tmp / "a/dl/Album/01.mp3"));
        }
    }
}

// A FIFO has no bytes at rest for the copy to carry: the plan asks the file system
// what each crossing entry is, whatever the listing said.
TEST(PreviewAcrossFileSystems, AFifoAmongTheFilesStopsThePlan) {
    testing::TmpfsMount library;
    if (!library.ok()) GTEST_SKIP() << library.reason();
    TempDir tmp;
    writeMp3(tmp / "dl/Album/01.mp3", albumTrack("Hunter", 1));
    // Sits beside the track at the top of the download, so it would be a companion in its own
    // right, unlike the device above, which is found inside a folder.
    ASSERT_EQ(::mkfifo((tmp / "dl/Album/pipe").c_str(), 0644), 0);
    // (A snapshot would open the FIFO and wait for a writer: the listing is compared.)
    const Lines before = listTree(tmp.path());
    RunOptions options;
    options.args = {"dl/Album"};
    options.env = settingsWithTheLibraryOn(library);
    options.cwd = tmp.path();
    const std::string error = "ERROR: read dl/Album/pipe: invalid argument";
    // One tree is enough for both programs, since neither may move anything; the listing taken at
    // the start has to hold after each of them. The empty string stands for the real program.
    for (const std::string& binary : {testing::previewPath(), std::string()}) {
        SCOPED_TRACE(binary.empty() ? "the run" : "the preview");
        options.binary = binary;
        const RunResult r = runTuneShelver(options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.logMessages.back(), error);
        EXPECT_EQ(listTree(tmp.path()), before);
        EXPECT_EQ(listTree(library.path()), Lines{});
    }
}

// An untagged download handed off across file systems crosses whole, with its folders and
// links; the preview plans the one move the real run makes.
TEST(PreviewAcrossFileSystems, PlansAnUntaggedDownloadHandedOffAsTheRealRunMovesIt) {
    testing::TmpfsMount holding;
    if (!holding.ok()) GTEST_SKIP() << holding.reason();
    TempDir tmp;
    for (const std::string side : {"a", "b"}) {
        writeFile(tmp / side + "/dl/Album/notes.txt", "from the radio");
        writeFile(tmp / side + "/dl/Album/CD2/track.bin", "untagged");
        // Seen from CD2 the target does not exist, as notes.txt lies one level up. The link
        // therefore points nowhere and can cross only as a link; following it would fail.
        symlinkTo("notes.txt", tmp / side + "/dl/Album/CD2/notes");
    }
    const Snapshot before = snapshot(tmp / "a");
    RunOptions options;
    options.args = {"dl/Album"};
    options.env = {{"LIBRARY_ROOT", tmp / "lib"},
                   {"LIBRARY_FILETEMPLATE_PATH", "{{.Album}}"},
                   {"LIBRARY_FILETEMPLATE_FILE", "{{.Title}}"},
                   {"LIBRARY_NOTAGS_ROOT", holding.path() + "/untagged"}};
    options.cwd = tmp / "a";
    options.binary = testing::previewPath();
    const RunResult preview = runTuneShelver(options);
    EXPECT_EQ(snapshot(tmp / "a"), before);
    options.cwd = tmp / "b";
    options.binary.clear();
    const RunResult real = runTuneShelver(options);

    // One line for the whole download, although the tree has to be copied entry by entry. The real
    // run logs its scan first, so the line is looked for at the end of its log.
    const Lines moving = {"moving \"dl/Album\" => \"" + holding.path() + "/untagged/Album\""};
    EXPECT_EQ(preview.status, 0) << preview.stderrText;
    EXPECT_EQ(real.status, 0) << real.stderrText;
    EXPECT_EQ(parsePlan(preview.stdoutText).moving, moving);
    EXPECT_EQ(real.logMessages.back(), moving.back());
    EXPECT_EQ(listTree(holding.path() + "/untagged"),
              (Lines{"Album/", "Album/CD2/", "Album/CD2/notes", "Album/CD2/track.bin",
                     "Album/notes.txt"}));
    EXPECT_FALSE(testing::exists(tmp / "b/dl/Album"));
}

}  // namespace
}  // namespace shelver

namespace shelver {
namespace {

// Checks the preview's own output to the letter, without a real run beside it. The tests fill tmp,
// call preview() with the settings they need, and pass the expected text through here(), which
// puts the temporary directory in place of "@".
class PreviewOutput : public ::testing::Test {
  protected:
    // Runs in the temporary directory, so the paths in arguments and output stay relative. Without
    // a second argument no settings are given, which is enough for --tags, --help and command-line
    // errors.
    RunResult preview(Lines args, Env env = {}) {
        RunOptions options;
        options.args = std::move(args);
        options.env = std::move(env);
        options.cwd = tmp.path();
        options.binary = testing::previewPath();
        return runTuneShelver(options);
    }
    Env settings() const {
        return {{"LIBRARY_ROOT", tmp / "lib"},
                {"LIBRARY_FILETEMPLATE_PATH", kPath},
                {"LIBRARY_FILETEMPLATE_FILE", kFile},
                {"LIBRARY_NOTAGS_ROOT", tmp / "untagged"}};
    }
    // An expected output, with "@" for the test's directory.
    std::string here(const std::string& text) const { return inTree(tmp.path(), text); }
    TempDir tmp;
};

TEST_F(PreviewOutput, TextPlanOfARunThatStopsAtASharedDestination) {
    // A file without title or album artist does not qualify the download, but it is filed all the
    // same once another file does. The empty values show in its destination, which has no artist
    // folder and the name "01 .mp3".
    TrackTags noAlbumArtist = albumTrack("", 1);
    noAlbumArtist.AlbumArtist.clear();
    writeMp3(tmp / "dl/Album/00.mp3", noAlbumArtist);
    metadata::TrackTags otherBytes = albumTrack("Same", 1);
    // Title and number are those of 01.mp3, so both get the same destination. The genre is not
    // part of it and makes the bytes differ; with equal bytes this would not be a clash.
    otherBytes.Genre = "Other";
    writeMp3(tmp / "dl/Album/01.mp3", albumTrack("Same", 1));
    writeMp3(tmp / "dl/Album/02.mp3", otherBytes);
    writeFile(tmp / "dl/Album/.nfo", "hidden");
    writeFile(tmp / "dl/Album/cover.jpg", "jpeg");
    const RunResult r = preview({"dl/Album"}, settings());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.logMessages,
              Lines{"ERROR: file already exists: " + tmp / kAlbumDir + "/01 Same.mp3"});
    // The scan ends at the first file with complete album tags, so 02.mp3 and cover.jpg are not
    // listed in it. The moves stop at the refused one, and since none is made, files planned
    // before it are also listed as left in place.
    EXPECT_EQ(r.stdoutText, here(R"(Plan of tune-shelver "dl/Album" (nothing has been moved)

Album tag scan, files in name order, the download's own first, then each folder below it:
  no tags     "dl/Album/.nfo": file shorter than 11 bytes
  incomplete  "dl/Album/00.mp3": empty AlbumArtist, Title
  album tags  "dl/Album/01.mp3": Album "Homogenic", AlbumArtist "Björk", Artist "Björk", Title "Same"

Moves, in the order of the run (pass 1: own tags, pass 2: companions):
  own tags   "dl/Album/00.mp3"
          => "@/lib/Homogenic (1997)/01 .mp3"
  own tags   "dl/Album/01.mp3"
          => "@/lib/Bjork/Homogenic (1997)/01 Same.mp3"
  own tags   "dl/Album/02.mp3"
          => "@/lib/Bjork/Homogenic (1997)/01 Same.mp3"
             stops here, refused: file already exists: @/lib/Bjork/Homogenic (1997)/01 Same.mp3
  none of these moves is made: the run foresees its failure and stops before the first

Left in place:
  hidden     "dl/Album/.nfo"
  not moved  "dl/Album/00.mp3"
  not moved  "dl/Album/01.mp3"
  not moved  "dl/Album/02.mp3"
  not moved  "dl/Album/cover.jpg"

Download directory: stays

Outcome: the run fails, exit status 1
  ERROR: file already exists: @/lib/Bjork/Homogenic (1997)/01 Same.mp3
)"));
}

// A disc that joins its album: a track the album holds already, one of other bytes, the
// shared cover, a log of other bytes and the emptied disc folder.
TEST_F(PreviewOutput, TextPlanOfADiscJoiningItsAlbum) {
    TrackTags changed = albumTrack("Joga", 2);
    // Same title and number as the library's 02 Joga.mp3 but another genre, so the destination is
    // taken by other bytes. That sends the file below the duplicates folder instead of ending in a
    // refusal.
    changed.Genre = "Other";
    writeMp3(tmp / "dl/Album/CD1/01.mp3", albumTrack("Hunter", 1));
    writeMp3(tmp / "dl/Album/CD1/02.mp3", changed);
    writeFile(tmp / "dl/Album/CD1/cover.jpg", "cover");
    // Other bytes under a name the album has already. Being no audio, the log does not go to the
    // duplicates folder but into a subfolder of the album named after the disc, CD1/rip.log.
    writeFile(tmp / "dl/Album/CD1/rip.log", "new rip");
    writeMp3(tmp / "lib/Bjork/Homogenic (1997)/01 Hunter.mp3", albumTrack("Hunter", 1));
    writeMp3(tmp / "lib/Bjork/Homogenic (1997)/02 Joga.mp3", albumTrack("Joga", 2));
    writeFile(tmp / "lib/Bjork/Homogenic (1997)/cover.jpg", "cover");
    writeFile(tmp / "lib/Bjork/Homogenic (1997)/rip.log", "old rip");
    Env env = settings();
    env.emplace_back("LIBRARY_DUPLICATES_ROOT", tmp / "dups");
    const RunResult r = preview({"dl/Album"}, env);
    EXPECT_EQ(r.status, 0) << r.stderrText;
    // A duplicate keeps its path below the library's root, so lib/Bjork/... becomes
    // dups/Bjork/.... All four files leave CD1, which empties first that folder and then the
    // download directory, and both are removed.
    EXPECT_EQ(r.stdoutText, here(R"(Plan of tune-shelver "dl/Album" (nothing has been moved)

Album tag scan, files in name order, the download's own first, then each folder below it:
  album tags  "dl/Album/CD1/01.mp3": Album "Homogenic", AlbumArtist "Björk", Artist "Björk", Title "Hunter"

Moves, in the order of the run (pass 1: own tags, pass 2: companions):
  (audio that would land on other bytes or beside another format of itself goes below LIBRARY_DUPLICATES_ROOT "@/dups")
  identical  "dl/Album/CD1/01.mp3"
          => "@/lib/Bjork/Homogenic (1997)/01 Hunter.mp3"
             filed already: the download's copy is removed
  duplicate  "dl/Album/CD1/02.mp3"
          => "@/dups/Bjork/Homogenic (1997)/02 Joga.mp3"
             beside "@/lib/Bjork/Homogenic (1997)/02 Joga.mp3", which holds other bytes
  identical  "dl/Album/CD1/cover.jpg"
          => "@/lib/Bjork/Homogenic (1997)/cover.jpg"
             filed already: the download's copy is removed
  companion  "dl/Album/CD1/rip.log" (tags not readable: file shorter than 11 bytes)
          => "@/lib/Bjork/Homogenic (1997)/CD1/rip.log"
             beside "@/lib/Bjork/Homogenic (1997)/rip.log", which holds other bytes

Emptied folders removed:
  "dl/Album/CD1"

Download directory: removed, being empty after the passes

Outcome: success, exit status 0
)"));
}

TEST_F(PreviewOutput, JsonPlanOfAnUntaggedDownloadIsValidWithEveryStringEscaped) {
    TrackTags incomplete = albumTrack("Intro", 1);
    // Without an album the track does not qualify, and no other file does, so the download is
    // handed off whole as a single move of a directory.
    incomplete.Album.clear();
    writeMp3(tmp / "dl/Live \"1\"/a.mp3", incomplete);
    writeFile(tmp / "dl/Live \"1\"/bad\xff\tname.txt", "x");
    testing::makeDirs(tmp / "dl/Live \"1\"/CD2");
    const RunResult r = preview({"--json", "dl/Live \"1\""}, settings());
    EXPECT_EQ(r.status, 0) << r.stderrText;
    EXPECT_EQ(r.logMessages, Lines{});
    // In a raw string the backslashes are literal, so these are the escapes as the preview prints
    // them. The destination shows "_" for each quote in the name, and the empty folder CD2 leaves
    // no trace in the scan.
    EXPECT_EQ(r.stdoutText, here(R"({
  "directory": "dl/Live \"1\"",
  "scanned": true,
  "scan": [
    {
      "path": "dl/Live \"1\"/a.mp3",
      "tags": {
        "Title": "Intro",
        "Album": "",
        "Artist": "Björk",
        "AlbumArtist": "Björk",
        "Composer": "",
        "Genre": "",
        "Year": 1997,
        "Track": 1,
        "TrackCount": 0,
        "Disc": 0,
        "DiscCount": 0
      },
      "missing": [
        "Album"
      ],
      "qualifies": false
    },
    {
      "path": "dl/Live \"1\"/bad\ufffd\tname.txt",
      "tags": null,
      "error": "file shorter than 11 bytes",
      "qualifies": false
    }
  ],
  "albumArtistFromArtist": false,
  "albumTagsFrom": null,
  "moves": [
    {
      "reason": "handOff",
      "pass": null,
      "from": "dl/Live \"1\"",
      "to": "@/untagged/Live _1_",
      "isDirectory": true
    }
  ],
  "stopsAt": null,
  "carriedOut": true,
  "leftInPlace": [],
  "removedFolders": [],
  "duplicatesRoot": null,
  "downloadDirectory": "handedOff",
  "looksAgain": false,
  "error": null,
  "exitStatus": 0
}
)"));
    // A JSON decoder accepts the whole document.
    std::string fate = "unset";
    // Starts with a value the document does not contain, so a decoder that reported success
    // without filling the field would be caught by the last check.
    const control::JsonField fields[] = {{"downloadDirectory", &fate}};
    EXPECT_TRUE(control::decodeJsonRecord(r.stdoutText, fields));
    EXPECT_EQ(fate, "handedOff");
}

TEST_F(PreviewOutput, TagsOfEachFileWithTheReaderThatReadThem) {
    testing::FlacFile flac;
    // Written as Vorbis comments and expected under the common names: TRACKTOTAL becomes
    // TrackCount, and of the full date only the year 1997 is kept. There is no album artist, which
    // is printed as an empty string and is no error.
    flac.comments = {"TITLE=Hunter",  "ALBUM=Homogenic", "ARTIST=Björk", "TRACKNUMBER=1",
                     "TRACKTOTAL=10", "DATE=1997-09-22", "DISCNUMBER=1", "COMPOSER=Sjón"};
    writeFile(tmp / "a.flac", testing::buildFlac(flac));
    // Long enough to be looked at, unlike the three bytes of the next file, which are refused for
    // their length before a reader is chosen. That is why the one message names a reader and the
    // other does not.
    writeFile(tmp / "notes.txt", "from the radio, recorded at home");
    writeFile(tmp / "short", "ID3");
    const RunResult r = preview({"--tags", "a.flac", "notes.txt", "short", "missing.mp3"});
    EXPECT_EQ(r.status, 1);  // some files' tags could not be read
    // An unreadable file is reported in the output at its place in the list, not as an ERROR line,
    // and the files after it are still read. Only the exit status tells of it.
    EXPECT_EQ(r.logMessages, Lines{});
    EXPECT_EQ(r.stdoutText,
              "\"a.flac\": FLAC (Vorbis comments) reader\n"
              "  Title        \"Hunter\"\n"
              "  Album        \"Homogenic\"\n"
              "  Artist       \"Björk\"\n"
              "  AlbumArtist  \"\"\n"
              "  Composer     \"Sjón\"\n"
              "  Genre        \"\"\n"
              "  Year         1997\n"
              "  Track        1\n"
              "  TrackCount   10\n"
              "  Disc         1\n"
              "  DiscCount    0\n"
              "\n"
              "\"notes.txt\": ID3v1 reader, tags not readable: no tags found\n"
              "\n"
              "\"short\": tags not readable: file shorter than 11 bytes\n"
              "\n"
              "\"missing.mp3\": tags not readable: open missing.mp3: no such file or directory\n");
}

TEST_F(PreviewOutput, SeveralDirectoriesGiveOneJsonArrayOfTheSinglePlans) {
    writeMp3(tmp / "dl/A/a.mp3", albumTrack("Intro", 1));
    writeFile(tmp / "dl/B/notes.txt", "x");
    const std::vector<std::string> dirs = {"dl/A", "dl/missing", "dl/B"};
    const RunResult all = preview({"--json", "dl/A", "dl/missing", "dl/B"}, settings());
    EXPECT_EQ(all.status, 1);
    EXPECT_EQ(all.logMessages,
              Lines{"ERROR: dl/missing: open dl/missing: no such file or directory"});
    writeFile(tmp / "all.json", all.stdoutText);
    std::string singles;
    for (size_t i = 0; i < dirs.size(); ++i) {
        const std::string file = tmp / ("single" + std::to_string(i) + ".json");
        writeFile(file, preview({"--json", dirs[i]}, settings()).stdoutText);
        // Kept in the order of the arguments, because the check below compares the array with
        // these files element by element.
        singles += " " + file;
    }
    // A real JSON parser reads the array, and each element is the plan of its own run.
    const std::string check =
        "python3 -c 'import json, sys; a = json.load(open(sys.argv[1])); "
        "assert a == [json.load(open(f)) for f in sys.argv[2:]], a' " +
        tmp / "all.json" + singles;
    // Python compares the parsed values, so the deeper indentation inside the array makes no
    // difference. A failed assert or text that is not JSON ends it with a non-zero status.
    const testing::ShellResult checked = testing::runShell(check);
    EXPECT_TRUE(checked.ok) << checked.output << all.stdoutText;
}

TEST_F(PreviewOutput, CommandLineAndSettingsErrors) {
    struct Row {
        Lines args;
        Env env;
        int status;
        Lines messages;
        std::string out;
    };
    // Status 2 stands for a command line that cannot be used, and then nothing goes to standard
    // output. Status 1 stands for a run that would fail, and then a plan is still printed for each
    // directory, with the error in it. The last row shows that after "--" even --json is a
    // directory name, so the plan comes out as text.
    const Row rows[] = {
        {{"--version"}, {}, 0, {}, "tune-shelver-preview 0.1.0\n"},
        {{}, {}, 2, {"ERROR: no directory given: the preview takes DIR only (see --help)"}, ""},
        {{"a", "b"},
         {},
         1,
         {"ERROR: a: missing LIBRARY_ROOT", "ERROR: b: missing LIBRARY_ROOT"},
         "Plan of tune-shelver \"a\" (nothing has been moved)\n\n"
         "Outcome: the run fails before the scan, exit status 1\n"
         "  ERROR: missing LIBRARY_ROOT\n"
         "\n"
         "Plan of tune-shelver \"b\" (nothing has been moved)\n\n"
         "Outcome: the run fails before the scan, exit status 1\n"
         "  ERROR: missing LIBRARY_ROOT\n"},
        {{"--tags"}, {}, 2, {"ERROR: --tags needs at least one FILE (see --help)"}, ""},
        {{"--dry", "a"}, {}, 2, {"ERROR: unknown option --dry (see --help)"}, ""},
        // Settings are checked first, as in the real run; the event is never read.
        {{"dl"},
         {{"SLSKD_SCRIPT_DATA", "{}"}},
         1,
         {"ERROR: missing LIBRARY_ROOT"},
         "Plan of tune-shelver \"dl\" (nothing has been moved)\n\n"
         "Outcome: the run fails before the scan, exit status 1\n"
         "  ERROR: missing LIBRARY_ROOT\n"},
        {{"--", "--json"},
         settings(),
         1,
         {"ERROR: open --json: no such file or directory"},
         "Plan of tune-shelver \"--json\" (nothing has been moved)\n\n"
         "Outcome: the run fails before the scan, exit status 1\n"
         "  ERROR: open --json: no such file or directory\n"},
    };
    for (const Row& row : rows) {
        // front() on an empty list is undefined, and the row without arguments has one.
        SCOPED_TRACE(row.args.empty() ? "(none)" : row.args.front());
        const RunResult r = preview(row.args, row.env);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.logMessages, row.messages);
        EXPECT_EQ(r.stdoutText, row.out);
    }
    const RunResult help = preview({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.stdoutText.starts_with("Usage: tune-shelver-preview [--json] [--] DIR...\n"))
        << help.stdoutText;
}

}  // namespace
}  // namespace shelver
