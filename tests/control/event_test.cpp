/*
 * Feeds JSON texts to decodeEvent and acceptEvent and compares the record or the error message
 * that comes back. The decodeEvent tests cover the mapping of camelCase keys to fields, the
 * lenient id, null or absent fields and the type check on a field of the wrong kind. The
 * acceptEvent tests add what that function demands on top: an object at the top level and a
 * non-empty localDirectoryName, with errors prefixed by SLSKD_SCRIPT_DATA. They also capture
 * stderr and watch the global printLogs, which their fixture resets around each test.
 */
#include "control/event.h"

#include <gtest/gtest.h>

#include "base/log.h"

namespace shelver::control {
namespace {

// The payload as slskd writes it: camelCase keys, non-ASCII escaped, extra keys.
constexpr std::string_view kSlskdPayload =
    R"j({"type":"DownloadDirectoryComplete","version":0,)j"
    R"j("localDirectoryName":"/app/downloads/Bj\u00F6rk - Homogenic (1997)",)j"
    R"j("remoteDirectoryName":"@@abcde\\Music\\Bj\u00F6rk\\Bj\u00F6rk - Homogenic (1997)",)j"
    R"j("username":"someuser","id":"6f1c2c8e-4a5b-4f0e-9c1d-2b3a4c5d6e7f",)j"
    R"j("timestamp":"2025-07-06T21:15:42.1234567Z"})j";

TEST(DecodeEvent, MapsTheDaemonsKeysToTheRecord) {
    const auto event = decodeEvent(kSlskdPayload);
    ASSERT_TRUE(event) << event.error().message;
    EXPECT_EQ(event->Version, 0);
    EXPECT_EQ(event->LocalDirectoryName, "/app/downloads/Bj\xC3\xB6rk - Homogenic (1997)");
    EXPECT_EQ(event->RemoteDirectoryName,
              "@@abcde\\Music\\Bj\xC3\xB6rk\\Bj\xC3\xB6rk - Homogenic (1997)");
    EXPECT_EQ(event->Username, "someuser");
    EXPECT_EQ(event->Id, "6f1c2c8e-4a5b-4f0e-9c1d-2b3a4c5d6e7f");
}

// The id only labels the run's record, so no value of it may fail a download.
TEST(DecodeEvent, TheIdIsTakenAsTextAndNeverFailsTheEvent) {
    struct Row {
        std::string text, id;
    };
    // A number keeps its spelling, so -1.5e3 does not become -1500. The key matches whatever its
    // case, and a later duplicate of an unusable kind leaves the earlier text in place. The first
    // expected value is split into two literals because a "b" directly after \xa9 would be read as
    // another hex digit.
    const Row rows[] = {
        {R"({"id":"a\u00e9b"})",
         "a\xc3\xa9"
         "b"},
        {R"({"id":123})", "123"},
        {R"({"id":-1.5e3})", "-1.5e3"},
        {R"({"ID":"folded"})", "folded"},
        {R"({"id":"first","id":{"a":1}})", "first"},
        {R"({"id":[1,2]})", ""},
        {R"({"id":true})", ""},
        {R"({"id":null})", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto event = decodeEvent(row.text);
        ASSERT_TRUE(event) << event.error().message;
        EXPECT_EQ(event->Id, row.id);
    }
    // A syntax error anywhere still wins.
    EXPECT_FALSE(decodeEvent(R"({"id":01})"));
}

// A top-level null decodes successfully here, while acceptEvent rejects the same text. Version 0
// therefore does not tell a written zero from an absent or null one.
TEST(DecodeEvent, UnsetFieldsKeepTheirZeroValues) {
    for (const std::string_view text :
         {"null", "{}", R"({"username":null,"version":null,"localDirectoryName":null})"}) {
        SCOPED_TRACE(text);
        const auto event = decodeEvent(text);
        ASSERT_TRUE(event) << event.error().message;
        EXPECT_EQ(event->Version, 0);
        EXPECT_EQ(event->LocalDirectoryName, "");
        EXPECT_EQ(event->RemoteDirectoryName, "");
        EXPECT_EQ(event->Username, "");
    }
}

// Unlike the id, a directory name of the wrong type fails the whole event, even though
// localDirectoryName is fine.
TEST(DecodeEvent, UnusedFieldsAreStillTypeChecked) {
    const auto event = decodeEvent(R"({"localDirectoryName":"/d","remoteDirectoryName":7})");
    ASSERT_FALSE(event);
    EXPECT_EQ(event.error().message,
              "cannot use JSON number 7 for field \"remoteDirectoryName\": it takes a string");
}

// printLogs outlives a single test, so it is set on both sides: a test that left it false would
// otherwise change the ones after it.
class DirectoryFromEvent : public ::testing::Test {
  protected:
    void SetUp() override { printLogs = true; }
    void TearDown() override { printLogs = true; }
};

TEST_F(DirectoryFromEvent, ReturnsTheNameAsWrittenAndLeavesTheLoggingToTheDriver) {
    for (const auto& [text, directory] : std::initializer_list<std::pair<const char*, const char*>>{
             {R"({"localDirectoryName":"downloads/Album/"})", "downloads/Album/"},
             {R"({"localDirectoryName":"/a/./b/../c"})", "/a/./b/../c"},
         }) {
        SCOPED_TRACE(text);
        printLogs = true;
        ::testing::internal::CaptureStderr();
        const auto result = acceptEvent(text);
        // This call also ends the capture. It must come before the ASSERT below, which can leave
        // the test early, because gtest allows just one stderr capture at a time.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->LocalDirectoryName, directory);
        EXPECT_TRUE(printLogs);
    }
}

// Each error names the variable it came from and says what is wrong with the event;
// none warns about the version or turns progress off.
TEST_F(DirectoryFromEvent, ErrorsNameTheVariableAndWhatIsMissing) {
    // The rows fix which complaint wins: syntax first, then the kind of the top-level value, then
    // the field's type, then the missing name. Offsets count bytes from zero: the quoted
    // "/music/in" fills bytes 0 to 10, the space is byte 11, so the stray x is at 12.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {R"({"version":7,"localDirectoryName":1})",
         "SLSKD_SCRIPT_DATA: cannot use JSON number 1 for field \"localDirectoryName\": it takes "
         "a string"},
        {R"({"version":7})", "SLSKD_SCRIPT_DATA: the event has no localDirectoryName"},
        {R"({"localDirectoryName":""})", "SLSKD_SCRIPT_DATA: the event has no localDirectoryName"},
        {R"({"localDirectoryName":null})",
         "SLSKD_SCRIPT_DATA: the event has no localDirectoryName"},
        {"{}", "SLSKD_SCRIPT_DATA: the event has no localDirectoryName"},
        {" null ", "SLSKD_SCRIPT_DATA: the event is JSON null, not an object"},
        {R"("/music/in")", "SLSKD_SCRIPT_DATA: the event is JSON string, not an object"},
        {R"([{"localDirectoryName":"/a"}])",
         "SLSKD_SCRIPT_DATA: the event is JSON array, not an object"},
        {"7", "SLSKD_SCRIPT_DATA: the event is JSON number, not an object"},
        {"true", "SLSKD_SCRIPT_DATA: the event is JSON boolean, not an object"},
        // Syntax errors win over the kind, as the decoder reads the whole text first.
        {R"("/music/in" x)",
         "SLSKD_SCRIPT_DATA: invalid JSON at byte offset 12: unexpected 'x' after the top-level "
         "value"},
        {R"({"localDirectoryName":"/a",})",
         "SLSKD_SCRIPT_DATA: invalid JSON at byte offset 27: unexpected '}' where an object key "
         "should begin"},
        {"/music/in",
         "SLSKD_SCRIPT_DATA: invalid JSON at byte offset 0: unexpected '/' where a "
         "value should begin"},
        {"", "SLSKD_SCRIPT_DATA: unexpected end of JSON input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        printLogs = true;
        ::testing::internal::CaptureStderr();
        const auto result = acceptEvent(c.text);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.message);
        EXPECT_TRUE(printLogs);
    }
}

}  // namespace
}  // namespace shelver::control
