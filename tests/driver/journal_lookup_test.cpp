// The journal look-ups: lines decoded as the record writes them, remote parents, and tables
// of journals searched from their end.
#include "driver/journal_lookup.h"

#include <gtest/gtest.h>

#include <random>

#include "driver/run_record.h"
#include "fixtures/aliases.h"

namespace shelver::driver {
namespace {

using Opt = std::optional<std::string>;

// Checks the journal look-ups against journals built in the tests themselves. JournalRun holds the
// fields that matter to a look-up, line() turns one into a record line, and journalOf() joins such
// lines with the oldest first. The first tests call the parser and remoteParent directly; the
// later ones write a journal into a fresh TempDir and compare what findFiledAlbumOfParent or
// findWaitingBelow returns. The last tests pad journals with filler() lines to reach the limits on
// window, block and line size.
struct JournalRun {
    std::string outcome, directory;
    Opt username, remote, album;  // no username: a run by hand, without an event
};

// One journal line in the record's layout.
std::string line(const JournalRun& run) {
    std::string out =
        R"({"time":"2025-03-01T10:00:00Z","directory":)" + jsonText(run.directory) + R"(,"event":)";
    if (run.username) {
        out += R"({"id":"5f0c","username":)" + jsonText(*run.username) +
               R"(,"remoteDirectoryName":)" + jsonText(run.remote.value_or("")) + "}";
    } else {
        out += "null";
    }
    // The outcome goes in without escaping, so it must be a plain word such as "filed". The moves
    // entry gives the parser a nested value with paths of its own to pass over.
    out += R"(,"outcome":")" + run.outcome + R"(","error":null,"moves":[{"from":)" +
           jsonText(run.directory + "/01.flac") + R"(,"to":"/lib/x/01.flac","reason":"own-tags"}])";
    // A missing album becomes the bare word null, not an empty string, so the two stay
    // distinguishable.
    out += R"(,"albumDirectory":)" + (run.album ? jsonText(*run.album) : "null");
    return out +
           R"(,"left":[],"onFiled":{"exitStatus":0,"signal":null,"timedOut":false,"error":null}})";
}

std::string journalOf(const std::vector<JournalRun>& runs) {
    std::string out;
    // The order of the vector is the order of the lines, so the last run given counts as the
    // latest.
    for (const JournalRun& run : runs) out += line(run) + "\n";
    return out;
}

TEST(ParseJournalEntry, DecodesTheFieldsBackToTheirBytes) {
    // Each field is hard to carry through JSON in its own way: a lone high byte and a control byte
    // in the directory, a whole two-byte character followed by a stray \xff in the user name,
    // backslashes and a quote in the remote name, and in the album a whole four-byte character
    // followed by the first two bytes of a three-byte one.
    const JournalRun run{"filed", "dl/caf\xe9\x01", "some\xc3\xb6ne\xff", "@@x\\Mu\"sic\\Al\\bum",
                         "/lib/\xf0\x9f\x8e\xb5\xe2\x82"};
    const auto entry = parseJournalEntry(line(run));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->outcome, "filed");
    EXPECT_EQ(entry->directory, run.directory);
    EXPECT_EQ(entry->username, run.username);
    EXPECT_EQ(entry->remoteDirectoryName, run.remote);
    EXPECT_EQ(entry->albumDirectory, run.album);

    // A run by hand has "event":null and here also no album; both must come back as no value
    // rather than as empty text.
    const auto byHand = parseJournalEntry(line({"handed-off", "dl/x", {}, {}, {}}));
    ASSERT_TRUE(byHand);
    EXPECT_EQ(byHand->username, std::nullopt);
    EXPECT_EQ(byHand->albumDirectory, std::nullopt);
}

TEST(ParseJournalEntry, ReadsEscapesAndSkipsWhatItDoesNotNeed) {
    struct Row {
        std::string text;
        Opt directory;  // nullopt: the line is refused
    };
    const Row rows[] = {
        {R"({"directory":"a\/b\\c\"d\n\t\u00e9"})", "a/b\\c\"d\n\t\xc3\xa9"},
        {R"({"directory":"\ud83c\udfb5"})", "\xf0\x9f\x8e\xb5"},
        {R"({"directory":"\udc80\udcff"})", "\x80\xff"},
        {R"( { "x" : [1, -2.5e3, true, false, null, {"y": [[]]}], "directory" : "d" } )", "d"},
        {R"({"directory":"d","event":null,"albumDirectory":null})", "d"},
        {R"({"directory":"a","directory":"b"})", "b"},
        {R"({})", ""},
        {"", {}},
        {"null", {}},
        {R"([{"directory":"d"}])", {}},
        {R"({"directory":"d")", {}},                    // cut short
        {R"({"directory":"d"}{"directory":"e"})", {}},  // two records run together
        {R"({"directory":"d"} x)", {}},
        {R"({"directory":1})", {}},
        {R"({"outcome":null})", {}},
        {R"({"event":"someone"})", {}},
        {R"({"directory":"\ud800"})", {}},  // a surrogate without its pair
        {R"({"directory":"\udc41"})", {}},  // a low surrogate that stands for no byte
        {R"({"directory":"\x"})", {}},
        {"{\"directory\":\"a\nb\"}", {}},  // a raw control character
        {R"({"x":[1,2})", {}},
        {R"({"x":[[[[[[[[[[[[]]]]]]]]]]]],"directory":"d"})", {}},  // deeper than any record
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto entry = parseJournalEntry(row.text);
        // Stops the test on a mismatch, so the dereference of row.directory below happens only
        // when both sides hold a value.
        ASSERT_EQ(entry.has_value(), row.directory.has_value());
        if (entry) {
            EXPECT_EQ(entry->directory, *row.directory);
        }
    }
}

TEST(RemoteParent, DropsTheLastElementAndTrailingSeparators) {
    struct Row {
        std::string remote;
        Opt parent;
    };
    // The backslashes are doubled by C++, so the third row reads Music\Album\\CD1 and shows that a
    // run of separators counts as one. A name with nothing before its only element has no parent,
    // rather than an empty one.
    const Row rows[] = {
        {"Music\\Album\\CD1", "Music\\Album"},
        {"Music\\Album\\CD1\\", "Music\\Album"},
        {"Music\\Album\\\\CD1", "Music\\Album"},
        {"@@abcde\\Music", "@@abcde"},
        {"Album", {}},
        {"Album\\", {}},
        {"\\Album", {}},
        {"", {}},
        {"Music/Album/CD1", {}},  // '/' is no remote separator
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.remote);
        const auto parent = remoteParent(row.remote);
        EXPECT_EQ(parent ? Opt(std::string(*parent)) : Opt(), row.parent);
    }
}

JournalRun filed(std::string user, std::string remote, std::string album) {
    // Members of a braced list are evaluated from left to right, so album is read for the
    // directory before the last member moves it away. Putting the move first would leave the
    // directory with a moved-from name.
    return {"filed", "/dl/" + album, std::move(user), std::move(remote), std::move(album)};
}

TEST(FindFiledAlbumOfParent, TakesTheLatestFiledRunOfTheUserAndTheRemoteParent) {
    // The folder looked up in each row. Its parent is @@u\Music\Album, so a journal line can match
    // only with that remote name, give or take a trailing separator.
    const std::string cd2 = "@@u\\Music\\Album\\CD2";
    struct Row {
        std::string name, journal;
        std::string username = "alice";
        Opt want;
    };
    // Has no newline of its own; the rows that use it add what they need around it.
    const std::string match = line(filed("alice", "@@u\\Music\\Album", "/lib/A"));
    // "malice" contains "alice", so a look-up that only searched the text of a line would wrongly
    // hit there. In the row with broken lines the newest line is cut at 150 characters, before its
    // outcome value, and half a record stands before it; the one whole line, /lib/A, has to be
    // found behind them.
    const Row rows[] = {
        {"the parent's run", journalOf({filed("alice", "@@u\\Music\\Album", "/lib/A")}), "alice",
         "/lib/A"},
        {"the latest of two",
         journalOf({filed("alice", "@@u\\Music\\Album", "/lib/Old"),
                    filed("alice", "@@u\\Music\\Album", "/lib/New")}),
         "alice", "/lib/New"},
        {"found past later lines of others",
         journalOf({filed("alice", "@@u\\Music\\Album", "/lib/A"),
                    filed("bob", "@@u\\Music\\Album", "/lib/B"),
                    filed("alice", "@@u\\Music\\Other", "/lib/O")}),
         "alice", "/lib/A"},
        {"another user's", journalOf({filed("bob", "@@u\\Music\\Album", "/lib/B")}), "alice", {}},
        {"a user whose name holds this one",
         journalOf({filed("malice", "@@u\\Music\\Album", "/lib/M")}),
         "alice",
         {}},
        {"a run that was not filed",
         journalOf({{"handed-off", "/dl/a", "alice", "@@u\\Music\\Album", {}},
                    {"failed", "/dl/a", "alice", "@@u\\Music\\Album", "/lib/F"},
                    {"waiting", "/dl/a", "alice", "@@u\\Music\\Album", "/lib/W"}}),
         "alice",
         {}},
        {"a filed run without an album directory is passed over",
         journalOf({filed("alice", "@@u\\Music\\Album", "/lib/A"),
                    {"filed", "/dl/x", "alice", "@@u\\Music\\Album", {}}}),
         "alice", "/lib/A"},
        {"a sibling, not the parent",
         journalOf({filed("alice", "@@u\\Music\\Album\\CD1", "/lib/C")}),
         "alice",
         {}},
        {"the grandparent", journalOf({filed("alice", "@@u\\Music", "/lib/M")}), "alice", {}},
        {"the parent in other case",
         journalOf({filed("alice", "@@u\\music\\album", "/lib/A")}),
         "alice",
         {}},
        {"the parent with a trailing separator",
         journalOf({filed("alice", "@@u\\Music\\Album\\", "/lib/A")}), "alice", "/lib/A"},
        {"a run by hand", journalOf({{"filed", "/dl/a", {}, {}, "/lib/A"}}), "alice", {}},
        {"broken lines around it",
         "garbage\n" + match + "\n{\"directory\":\n" + match.substr(0, match.size() / 2) + "\n" +
             line(filed("alice", "@@u\\Music\\Album", "/lib/Later")).substr(0, 150),
         "alice", "/lib/A"},
        {"the last line without its newline", "\n\n" + match, "alice", "/lib/A"},
        {"lines ending in CR LF", match + "\r\n", "alice", "/lib/A"},
        {"a name that is not UTF-8",
         journalOf({filed("caf\xe9", "@@u\\Music\\Album", "/lib/\xe9")}), "caf\xe9", "/lib/\xe9"},
        {"empty", "", "alice", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir tmp;
        writeFile(tmp / "journal", row.journal);
        // The result has two layers: an error means the journal could not be read, while a value
        // that holds nullopt means that no run matched.
        const auto got = findFiledAlbumOfParent(tmp / "journal", row.username, cd2);
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(*got, row.want);
    }
}

TEST(FindFiledAlbumOfParent, ARemoteFolderOfOneElementHasNoParent) {
    TempDir tmp;
    // The run's remote name is empty on purpose: if the missing parent of "Album" were treated as
    // an empty string, this line would match and give /lib/A.
    writeFile(tmp / "journal", journalOf({filed("alice", "", "/lib/A")}));
    const auto got = findFiledAlbumOfParent(tmp / "journal", "alice", "Album");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, std::nullopt);
}

TEST(FindWaitingBelow, GivesEachWaitingDownloadBelowTheFolderOnceOldestFirst) {
    const auto waiting = [](std::string dir, std::string user, std::string remote) {
        return JournalRun{"waiting", std::move(dir), std::move(user), std::move(remote), {}};
    };
    struct Row {
        std::string name;
        std::vector<JournalRun> runs;
        Lines want;
    };
    // A directory's latest line decides both whether it counts and where it stands. Scans recorded
    // first and third with Art between them gives Art, then Scans; a later handed-off line removes
    // Scans altogether. A piece must lie directly below the folder, so Album\Scans\Back is too
    // deep and the folder itself is no piece.
    const Row rows[] = {
        {"two waiting pieces",
         {waiting("/dl/Scans", "alice", "@@u\\Album\\Scans"),
          waiting("/dl/Art", "alice", "@@u\\Album\\Artwork\\")},
         {"/dl/Scans", "/dl/Art"}},
        {"others, elsewhere and deeper are no pieces",
         {waiting("/dl/bob", "bob", "@@u\\Album\\Scans"),
          waiting("/dl/other", "alice", "@@u\\Other\\Scans"),
          waiting("/dl/deep", "alice", "@@u\\Album\\Scans\\Back"),
          waiting("/dl/self", "alice", "@@u\\Album"),
          waiting("/dl/case", "alice", "@@u\\album\\Scans")},
         {}},
        {"recorded twice, given once",
         {waiting("/dl/Scans", "alice", "@@u\\Album\\Scans"),
          waiting("/dl/Art", "alice", "@@u\\Album\\Art"),
          waiting("/dl/Scans", "alice", "@@u\\Album\\Scans")},
         {"/dl/Art", "/dl/Scans"}},
        {"a piece whose latest run was not waiting",
         {waiting("/dl/Scans", "alice", "@@u\\Album\\Scans"),
          {"handed-off", "/dl/Scans", "alice", "@@u\\Album\\Scans", {}},
          waiting("/dl/Art", "alice", "@@u\\Album\\Art")},
         {"/dl/Art"}},
        {"filed runs are no pieces", {filed("alice", "@@u\\Album\\CD1", "/lib/A")}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir tmp;
        writeFile(tmp / "journal", journalOf(row.runs));
        // The folder is passed with a trailing separator, which must not keep it from matching the
        // parents of the recorded names.
        const auto got = findWaitingBelow(tmp / "journal", "alice", "@@u\\Album\\");
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(*got, row.want);
    }
}

TEST(JournalLookup, AJournalNotWrittenYetHoldsNoRuns) {
    TempDir tmp;
    const auto album = findFiledAlbumOfParent(tmp / "none", "alice", "a\\b");
    ASSERT_TRUE(album);
    EXPECT_EQ(*album, std::nullopt);
    const auto pieces = findWaitingBelow(tmp / "none", "alice", "a");
    ASSERT_TRUE(pieces);
    EXPECT_TRUE(pieces->empty());
    // A journal that is absent is an ordinary state, but a path that exists and cannot be read as
    // a file must be reported and not taken for an empty journal.
    makeDirs(tmp / "dir");
    const auto unreadable = findWaitingBelow(tmp / "dir", "alice", "a");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message, "read " + tmp / "dir" + ": is a directory");
}

// A line of exactly n bytes with its newline, naming nobody.
std::string filler(size_t n) {
    // The 9 bytes are the six of {"x":" and the quote, brace and newline at the end. n must be at
    // least 9, since n - 9 is unsigned and would wrap below that.
    return R"({"x":")" + std::string(n - 9, 'f') + "\"}\n";
}

// Only the last 64 MiB are read: a line wholly inside them counts, one that begins before
// them does not, even when it ends inside.
TEST(JournalLookup, ReadsOnlyTheLastWindow) {
    const std::string match = line(filed("alice", "@@u\\Album", "/lib/A")) + "\n";
    struct Row {
        std::string name;
        long offset;  // where the match begins, relative to the window's start
        bool found;
    };
    // At offset 0 the window's first byte is the first of the match; at 1 it is the newline that
    // ends the line before. At -1 the match lacks just its opening brace, so the rest of it must
    // not be taken for a record.
    const Row rows[] = {
        {"begins right at the window", 0, true},
        {"begins one byte before it", -1, false},
        {"begins well before it", -100000, false},
        {"begins one byte after it", 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir tmp;
        // After the match, filler up to the window's size from the window's start; before
        // it, enough filler that the window's start lies `offset` bytes before the match.
        const size_t after = kJournalLookBackBytes - match.size() - row.offset;
        std::string tail;
        for (size_t left = after; left > 0;) {
            const size_t n = std::min<size_t>(left, 400000);
            // A rest under 20 bytes would be too short for a line of its own, so it joins this
            // one: with 400010 left, one line takes all 400010 rather than 400000 and then 10.
            tail += filler(left - n < 20 ? left : n);
            left -= left - n < 20 ? left : n;
        }
        const std::string head = filler(200000) + filler(200000);
        writeFile(tmp / "journal", head + match + tail);
        const auto got = findFiledAlbumOfParent(tmp / "journal", "alice", "@@u\\Album\\CD1");
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(got->has_value(), row.found);
    }
}

// Lines of every length, some far over a read block, against a plain reading of each line
// in order.
TEST(JournalLookup, AgreesWithAPlainReadingWhereverLinesMeetTheBlocks) {
    // The fixed seed makes the same journal on each run, so a failure can be repeated.
    std::mt19937 random(26);
    std::vector<JournalRun> runs;
    std::string journal;
    for (int i = 0; i < 300; ++i) {
        const unsigned pad = random() % 40;
        // At least 20 bytes keeps filler() within its range. The two filler cases exclude each
        // other, as pad is either 0 or above 30.
        if (pad == 0) journal += filler(20 + random() % (3u << 20));  // over several blocks
        if (pad > 30) journal += filler(20 + random() % (600u << 10));
        JournalRun run{random() % 2 ? "waiting" : "filed",
                       "/dl/" + std::to_string(random() % 60),
                       random() % 3 ? "alice" : "bob",
                       "@@u\\Album\\x" + std::to_string(i),
                       {}};
        run.directory += std::string(random() % 3 == 0 ? random() % 5000 : 0, 'd');
        journal += line(run) + "\n";
        runs.push_back(run);
    }
    // The plain reading: the latest record of each directory decides.
    Lines want;
    // Testing before the decrement visits index 0 as the last one without letting the unsigned i
    // wrap.
    for (size_t i = runs.size(); i-- > 0;) {
        const JournalRun& run = runs[i];
        if (run.username != "alice") continue;
        bool later = false;
        for (size_t j = i + 1; j < runs.size(); ++j) {
            // Any later run of this user on the same directory counts, whatever its outcome; bob's
            // runs never hide one of alice's.
            later = later || (runs[j].username == "alice" && runs[j].directory == run.directory);
        }
        // The walk goes from newest to oldest, so inserting at the front leaves the list oldest
        // first, the order findWaitingBelow gives.
        if (!later && run.outcome == "waiting") want.insert(want.begin(), run.directory);
    }
    // The plain reading looks at every run. It can agree with the look-up only if the whole
    // journal fits into the part that is read back.
    ASSERT_LT(journal.size(), kJournalLookBackBytes);
    TempDir tmp;
    writeFile(tmp / "journal", journal);
    const auto got = findWaitingBelow(tmp / "journal", "alice", "@@u\\Album");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, want);
    // Guards against a comparison of two empty lists, which would prove nothing.
    EXPECT_FALSE(want.empty());
}

TEST(JournalLookup, SkipsALineOverTheLimitWhole) {
    TempDir tmp;
    JournalRun huge = filed("alice", "@@u\\Album", "/lib/Huge");
    // The added text alone is as long as the limit, so the line exceeds it with the rest of the
    // record. As the newest match it would give /lib/Huge if it were read; the older line behind
    // it must still be found.
    huge.directory += std::string(kJournalLineLimit, 'h');
    writeFile(tmp / "journal", journalOf({filed("alice", "@@u\\Album", "/lib/A"), huge}));
    const auto got = findFiledAlbumOfParent(tmp / "journal", "alice", "@@u\\Album\\CD1");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, "/lib/A");
}

}  // namespace
}  // namespace shelver::driver
