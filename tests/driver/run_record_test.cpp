// The run's record as JSON: the text escapes, and the whole line of a filled record.
#include "driver/run_record.h"

#include <gtest/gtest.h>

#include "base/sys.h"
#include "driver/on_filed.h"

namespace shelver::driver {
namespace {

// Checks the record's way from a run to its line of JSON. jsonText is tested on single strings
// first, then recordJson on whole records, each made by altering a fresh filledRecord. makeRecord
// is tested on which of the plan's and the report's moves it takes over, and destinationOf and
// lastDestination on the folder or file they pick from a record. Last, writeRecordJson must pass
// its sink the same line as recordJson, in pieces and with a newline added.
TEST(RunRecordJson, TextsStayReadableAndBadBytesBecomeLoneLowSurrogates) {
    struct Row {
        std::string bytes, json;
    };
    const Row rows[] = {
        {"", R"("")"},
        {"Björk/Jóga.flac", "\"Björk/Jóga.flac\""},
        {"a\"b\\c/d", R"("a\"b\\c/d")"},
        {"\x01\t\n\x1f\x7f", R"("\u0001\u0009\u000a\u001f\u007f")"},
        {"\xff", R"("\udcff")"},
        {"caf\xe9.mp3", R"("caf\udce9.mp3")"},
        // A sequence cut short: each of its bytes on its own.
        {"\xe2\x82", R"("\udce2\udc82")"},
        {"\xe2\x82\xac", "\"\xe2\x82\xac\""},
        // Overlong and surrogate encodings are not well-formed either.
        {"\xc0\xaf", R"("\udcc0\udcaf")"},
        {"\xed\xa0\x80", R"("\udced\udca0\udc80")"},
        {"\xf0\x9f\x8e\xb5", "\"\xf0\x9f\x8e\xb5\""},
        {std::string("a\0b", 3), R"("a\u0000b")"},
    };
    for (const Row& row : rows) {
        // The expected text labels a failure because it is well-formed in each row, which the
        // input is not.
        SCOPED_TRACE(row.json);
        EXPECT_EQ(jsonText(row.bytes), row.json);
    }
}

// The starting point for the tests below, returned by value so that a change in one row cannot
// reach the next. The error, the second look and the hook's end are left at their defaults, which
// the rows expect as null, false and null.
RunRecord filledRecord() {
    RunRecord record;
    record.time = "2025-01-31T09:05:07Z";
    record.directory = "dl/Album";
    // The name holds a single backslash, which the JSON must double.
    record.event = EventFields{"e-1", "someone", "Music\\Album"};
    record.outcome = sorting::RunOutcome::kFiled;
    record.moves = {{"dl/Album/01.mp3", "/lib/A/01 X.mp3", sorting::MoveReason::kOwnTags},
                    {"dl/Album/cover.jpg", "/lib/A/cover.jpg", sorting::MoveReason::kCompanion}};
    // The inner folder comes before its parent, and the JSON must keep that order. Rows that do
    // not clear this list still expect it, even where they have no moves.
    record.created = {"/lib/A", "/lib"};
    record.albumDirectory = "/lib/A";
    record.left = {"Thumbs.db", "part\xff"};
    record.libraryLock = LibraryLockState::kHeld;
    return record;
}

// Comparing the whole line fixes the order of the keys as well as their values. No key is ever
// left out: an absent value is written as null and an empty list as [].
TEST(RunRecordJson, EveryFieldInItsPlace) {
    struct Row {
        std::string name;
        // A plain function pointer is enough because the lambdas below capture nothing; one that
        // captured a variable would not convert.
        void (*change)(RunRecord&);
        std::string json;
    };
    // The rows share this beginning, so a change must leave the time and the directory alone.
    const std::string head = R"({"time":"2025-01-31T09:05:07Z","directory":"dl/Album",)";
    const std::string filedMoves =
        R"("moves":[{"from":"dl/Album/01.mp3","to":"/lib/A/01 X.mp3","reason":"own-tags"},)"
        R"({"from":"dl/Album/cover.jpg","to":"/lib/A/cover.jpg","reason":"companion"}],)"
        R"("created":["/lib/A","/lib"],)";
    const Row rows[] = {
        {"filed, from an event, after a second look", [](RunRecord& r) { r.lookedAgain = true; },
         head +
             R"("event":{"id":"e-1","username":"someone","remoteDirectoryName":"Music\\Album"},)" +
             R"("outcome":"filed","error":null,)" + filedMoves +
             R"("albumDirectory":"/lib/A","left":["Thumbs.db","part\udcff"],"lookedAgain":true,)" +
             R"("onFiled":null,"libraryLock":"held"})"},
        {"failed by hand, with the hook's end",
         [](RunRecord& r) {
             r.event.reset();
             r.outcome = sorting::RunOutcome::kFailed;
             r.error = "file already exists: /lib/A/cover.jpg";
             r.moves.pop_back();
             r.left.clear();
             // The inner braces hold the exit status, the signal and whether time ran out; the
             // value after them is the error. Killed by signal 9 thus gives a null exitStatus
             // beside "signal":9.
             r.onFiled = OnFiledEnd{{std::nullopt, 9, true}, std::nullopt};
             r.libraryLock = LibraryLockState::kTimedOut;
         },
         head +
             R"("event":null,"outcome":"failed","error":"file already exists: /lib/A/cover.jpg",)" +
             R"("moves":[{"from":"dl/Album/01.mp3","to":"/lib/A/01 X.mp3","reason":"own-tags"}],)" +
             R"("created":["/lib/A","/lib"],)" +
             R"("albumDirectory":"/lib/A","left":[],"lookedAgain":false,)" +
             R"("onFiled":{"exitStatus":null,"signal":9,"timedOut":true,"error":null},)" +
             R"("libraryLock":"timed-out"})"},
        {"handed off, the hook not started",
         [](RunRecord& r) {
             r.event.reset();
             r.outcome = sorting::RunOutcome::kHandedOff;
             r.moves = {{"dl/Album", "/untagged/Album", sorting::MoveReason::kHandOff}};
             r.created.clear();
             r.albumDirectory.reset();
             r.left.clear();
             // A hook that never started has neither exit status nor signal, only the error text.
             r.onFiled = OnFiledEnd{{}, "spawn /x: no such file or directory"};
             r.libraryLock = LibraryLockState::kUnsupported;
         },
         head + R"("event":null,"outcome":"handed-off","error":null,)" +
             R"("moves":[{"from":"dl/Album","to":"/untagged/Album","reason":"hand-off"}],)" +
             R"("created":[],"albumDirectory":null,"left":[],"lookedAgain":false,)" +
             R"("onFiled":{"exitStatus":null,"signal":null,"timedOut":false,)" +
             R"("error":"spawn /x: no such file or directory"},"libraryLock":"unsupported"})"},
        {"a piece of an album that waits for it",
         [](RunRecord& r) {
             r.outcome = sorting::RunOutcome::kWaiting;
             r.moves.clear();
             r.albumDirectory.reset();
             r.left = {"scan1.jpg"};
         },
         head +
             R"("event":{"id":"e-1","username":"someone","remoteDirectoryName":"Music\\Album"},)" +
             R"("outcome":"waiting","error":null,"moves":[],"created":["/lib/A","/lib"],)" +
             R"("albumDirectory":null,"left":["scan1.jpg"],"lookedAgain":false,)" +
             R"("onFiled":null,"libraryLock":"held"})"},
        {"a piece joined to its album",
         [](RunRecord& r) {
             r.moves = {{"dl/Scans", "/lib/A/Scans", sorting::MoveReason::kJoined}};
             r.left.clear();
             r.libraryLock = LibraryLockState::kFailed;
         },
         head +
             R"("event":{"id":"e-1","username":"someone","remoteDirectoryName":"Music\\Album"},)" +
             R"("outcome":"filed","error":null,)" +
             R"("moves":[{"from":"dl/Scans","to":"/lib/A/Scans","reason":"joined"}],)" +
             R"("created":["/lib/A","/lib"],"albumDirectory":"/lib/A","left":[],)" +
             R"("lookedAgain":false,"onFiled":null,"libraryLock":"failed"})"},
        {"another event, ignored without a lock",
         [](RunRecord& r) {
             r.outcome = sorting::RunOutcome::kIgnored;
             r.moves.clear();
             r.albumDirectory.reset();
             r.left.clear();
             // No lock state at all is written as null, which keeps it apart from the named
             // states, "failed" and "unsupported" among them.
             r.libraryLock.reset();
         },
         head +
             R"("event":{"id":"e-1","username":"someone","remoteDirectoryName":"Music\\Album"},)" +
             R"("outcome":"ignored","error":null,"moves":[],"created":["/lib/A","/lib"],)" +
             R"("albumDirectory":null,"left":[],"lookedAgain":false,"onFiled":null,)" +
             R"("libraryLock":null})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RunRecord record = filledRecord();
        row.change(record);
        EXPECT_EQ(recordJson(record), row.json);
    }
}

TEST(RunRecordJson, TheDestinationIsTheAlbumOrTheHandOffs) {
    RunRecord record = filledRecord();
    EXPECT_EQ(destinationOf(record), "/lib/A");
    record.outcome = sorting::RunOutcome::kHandedOff;
    record.moves = {{"dl/Album", "/untagged/Album", sorting::MoveReason::kHandOff}};
    record.albumDirectory.reset();
    EXPECT_EQ(destinationOf(record), "/untagged/Album");
    // Only the outcome changes here. The hand-off's move is still in the record, so the nullopt
    // shows that the outcome decides and not the moves.
    record.outcome = sorting::RunOutcome::kFailed;
    EXPECT_EQ(destinationOf(record), std::nullopt);
}

TEST(RunRecordJson, ARunsRecordListsTheCarriedPlannedMovesThenTheCompanions) {
    sorting::RunPlan plan;
    plan.download = "/dl/Album";
    plan.albumDirectory = "/lib/A";
    plan.moves = {
        {"/dl/Album/01.mp3", "/lib/A/01 X.mp3", sorting::MoveReason::kOwnTags, false, {}},
        {"/dl/Album/02.mp3", "/lib/A/02 Y.mp3", sorting::MoveReason::kOwnTags, false, {}},
        {"/dl/Album/cover.jpg", "/lib/A/cover.jpg", sorting::MoveReason::kCompanion, false, {}}};
    sorting::RunReport report;
    report.outcome = sorting::RunOutcome::kFiled;
    // The count takes moves from the front of the plan: with 1, only 01.mp3 is listed, and 02.mp3
    // and cover.jpg are not.
    report.plannedCarried = 1;  // the second failed; the plan's companion is never made as such
    // Given relative, written absolute.
    report.companions = {{"dl/Album/late.jpg", "/lib/A/late.jpg", sorting::MoveReason::kCompanion}};
    const RunRecord record = makeRecord(plan, report, {}, std::nullopt);
    const std::string json = recordJson(record);
    // jsonText adds the quotes and escapes the working directory, so the text can be spliced in
    // below whatever that directory is called.
    const std::string late = jsonText(*currentDirectory() + "/dl/Album/late.jpg");
    // The match runs from the opening bracket to the closing one, so an extra move anywhere in the
    // list would fail it.
    EXPECT_NE(json.find(R"("moves":[{"from":"/dl/Album/01.mp3","to":"/lib/A/01 X.mp3",)"
                        R"("reason":"own-tags"},{"from":)" +
                        late + R"(,"to":"/lib/A/late.jpg","reason":"companion"}],)"),
              std::string::npos)
        << json;
    EXPECT_EQ(lastDestination(record), "/lib/A/late.jpg");
    report.companions.clear();
    EXPECT_EQ(lastDestination(makeRecord(plan, report, {}, std::nullopt)), "/lib/A/01 X.mp3");
    // With nothing carried and no companions there is no last destination, though the plan still
    // names an album directory.
    report.plannedCarried = 0;
    EXPECT_EQ(lastDestination(makeRecord(plan, report, {}, std::nullopt)), std::nullopt);
}

// A record too large to gather in one piece comes in several that make up the same line,
// and the first piece that cannot be written ends the writing with its error.
TEST(RunRecordJson, ALargeRecordIsWrittenInPiecesThatMakeTheLine) {
    // Each added move takes more than 100 bytes of JSON, so 40000 of them come to over four
    // million.
    RunRecord record = filledRecord();
    for (int i = 0; i < 40000; ++i) {
        const std::string n = std::to_string(i);
        record.moves.push_back({"dl/Album/" + n + " - Some Artist - Some Title.mp3",
                                "/lib/A/" + n + " Some Title\xff.mp3",
                                sorting::MoveReason::kOwnTags});
    }
    std::vector<std::string> pieces;
    ASSERT_TRUE(writeRecordJson(record, [&](std::string_view piece) -> Status {
        // The piece is only a view, so its bytes are copied before the sink returns.
        pieces.emplace_back(piece);
        return {};
    }));
    // Without this, a writer that gathered everything in one piece would pass the comparison
    // below.
    ASSERT_GT(pieces.size(), 1u);
    std::string joined;
    for (const std::string& piece : pieces) joined += piece;
    EXPECT_EQ(joined, recordJson(record) + "\n");

    size_t asked = 0;
    const Status failed = writeRecordJson(record, [&](std::string_view) -> Status {
        ++asked;
        return fail("write /j: no space left on device");
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "write /j: no space left on device");
    // The record would fill several pieces, so a single call shows that nothing is offered after
    // the failure.
    EXPECT_EQ(asked, 1u);
}

}  // namespace
}  // namespace shelver::driver
