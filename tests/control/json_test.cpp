/*
 * Checks decodeJsonRecord, which reads one JSON object and fills the fields whose keys a caller
 * lists. The decode helper binds such a list to a local Record and turns the result into a
 * message, empty on success. Valid texts are compared with the expected record; failing ones must
 * give the exact message and leave the record as it began. Further tests cover the nesting bound
 * and how keys are matched.
 */
#include "control/json.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/unicode.h"

namespace shelver::control {
namespace {

using namespace std::string_literals;

// Starts from values a decode must visibly keep or replace.
struct Record {
    // The defaults differ from 0 and "", so a test can tell a field that was left alone from one
    // that was set to zero or to an empty text.
    int64_t version = 42;
    std::string local = "old";
    std::string user = "old";
    bool operator==(const Record&) const = default;
};

// Lets GoogleTest print both records readably when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Record& r) {
    return os << "{" << r.version << ", \"" << r.local << "\", \"" << r.user << "\"}";
}

// Returns the error message, or "" on success.
std::string decode(std::string_view text, Record& record) {
    // Each entry pairs a JSON key with a pointer into the record, so a successful decode writes
    // straight into the caller's object. The pointer's type also decides which JSON type the key
    // accepts. The keys need not equal the member names: "localDirectoryName" fills local.
    const JsonField fields[] = {
        {"version", &record.version},
        {"localDirectoryName", &record.local},
        {"username", &record.user},
    };
    const Status status = decodeJsonRecord(text, fields);
    return status ? "" : status.error().message;
}

// U+FFFD, the replacement character, in UTF-8.
const std::string kFFFD = "\xEF\xBF\xBD";

// An expected value of {} stands for the defaults of Record, that is, for a text that changes
// nothing.
struct ValidCase {
    std::string text;
    Record expected;
};

TEST(JsonRecord, FillsFieldsFromValidTexts) {
    const ValidCase cases[] = {
        {"{}", {}},
        {"null", {}},
        {" \t\r\n null \n", {}},
        {"{\"version\":0,\"localDirectoryName\":\"/a\",\"username\":\"u\"}", {0, "/a", "u"}},
        {"\n{ \"version\" : 7 ,\r\n\t\"username\" : \"u\" }\n", {7, "old", "u"}},
        // Other keys are skipped whatever they hold; nested keys never fill fields.
        {R"({"x":{"version":5,"y":[1,{"z":null},[]]},"n":-1.5e+10,"t":true,"f":false,)"
         R"("s":"\u0000","a":[],"localDirectoryName":"/a"})",
         {42, "/a", "old"}},
        // Keys in another letter case, and keys written with escapes.
        {R"({"VERSION":3,"LocalDirectoryName":"/b","UserName":"u"})", {3, "/b", "u"}},
        {R"({"\u0076ersion":4,"local\u0044irectoryName":"/c"})", {4, "/c", "old"}},
        // A later duplicate wins; a null member leaves the field alone.
        {R"({"version":1,"version":2,"Version":3})", {3, "old", "old"}},
        {R"({"localDirectoryName":"a","LOCALDIRECTORYNAME":"b"})", {42, "b", "old"}},
        {R"({"version":null,"localDirectoryName":null,"username":null})", {}},
        {R"({"version":5,"version":null,"username":"u","username":null})", {5, "old", "u"}},
        // The whole signed 64-bit range, and minus zero.
        {R"({"version":-9223372036854775808})", {INT64_MIN, "old", "old"}},
        {R"({"version":9223372036854775807})", {INT64_MAX, "old", "old"}},
        {R"({"version":-0})", {0, "old", "old"}},
        // Escapes, a surrogate pair, raw UTF-8 kept as it is.
        {R"({"localDirectoryName":"\"\\\/\b\f\n\r\t\u00e9\u00C9\uD83C\uDFB5"})",
         {42, "\"\\/\b\f\n\r\t\xC3\xA9\xC3\x89\xF0\x9F\x8E\xB5", "old"}},
        {"{\"localDirectoryName\":\"Bj\xC3\xB6rk \xE2\x82\xAC \xF0\x9F\x8E\xB5\"}",
         {42, "Bj\xC3\xB6rk \xE2\x82\xAC \xF0\x9F\x8E\xB5", "old"}},
        {R"({"localDirectoryName":"a\u0000b"})", {42, "a\0b"s, "old"}},
        // Unpaired surrogates become U+FFFD; an escape after a lone high one is its own.
        {R"({"localDirectoryName":"\uD800x"})", {42, kFFFD + "x", "old"}},
        {R"({"localDirectoryName":"\uDC00"})", {42, kFFFD, "old"}},
        {R"({"localDirectoryName":"\uD800\u0041"})", {42, kFFFD + "A", "old"}},
        {R"({"localDirectoryName":"\uD800\uD800\uDC00"})", {42, kFFFD + "\xF0\x90\x80\x80", "old"}},
        {R"({"localDirectoryName":"\uDFFF\uD83C"})", {42, kFFFD + kFFFD, "old"}},
        // Every byte that does not begin a well-formed sequence becomes U+FFFD.
        {"{\"localDirectoryName\":\"a\xFF"
         "b\"}",
         {42, "a" + kFFFD + "b", "old"}},
        {"{\"localDirectoryName\":\"\xC3\"}", {42, kFFFD, "old"}},
        {"{\"localDirectoryName\":\"\xED\xA0\x80\"}", {42, kFFFD + kFFFD + kFFFD, "old"}},
        {"{\"localDirectoryName\":\"\xC0\xAF\"}", {42, kFFFD + kFFFD, "old"}},
        {"{\"localDirectoryName\":\"\xF4\x90\x80\x80\"}",
         {42, kFFFD + kFFFD + kFFFD + kFFFD, "old"}},
        // A key with a bad byte is decoded too, and then matches nothing.
        {"{\"version\xFF\":1}", {}},
    };
    for (const ValidCase& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh record for each case, as values from an earlier text would hide a field that was
        // not filled.
        Record record;
        EXPECT_EQ(decode(c.text, record), "");
        EXPECT_EQ(record, c.expected);
    }
}

// The message is compared as a whole, so its wording and byte offset are part of what these tests
// fix.
struct ErrorCase {
    std::string text;
    std::string message;
};

// Besides the message, this checks that a failed decode is all or nothing. A text may hold a good
// value before the error, as in {"localDirectoryName":"/new","version":"x"}, and local must still
// be "old" afterwards. Values therefore cannot reach the fields before the whole text has been
// accepted.
void expectErrors(const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.text);
        Record record;
        EXPECT_EQ(decode(c.text, record), c.message);
        EXPECT_EQ(record, Record{}) << "a failed decode changed a field";
    }
}

TEST(JsonRecord, ReportsSyntaxErrors) {
    // A text that just stops early gets this one message without an offset, wherever it was cut.
    const std::string end = "unexpected end of JSON input";
    // Offsets count bytes from 0 and point at the first byte that cannot continue the text. In
    // {"version":01} the 0 at offset 11 is already a complete number, so the 1 at offset 12 is
    // reported as a stray character after the member. Well-formed UTF-8 is named as one character,
    // so C3 A9 is U+00E9, while a bad byte is named by its value. The s suffix on "{}\0" keeps the
    // NUL in the text.
    expectErrors({
        {"", end},
        {" \t\r\n", end},
        {"{", end},
        {R"({"version":0)", end},
        {R"({"version":)", end},
        {R"({"localDirectoryName":"abc)", end},
        {R"({"localDirectoryName":"abc\)", end},
        {R"({"localDirectoryName":"\u12)", end},
        {R"({"a":nul)", end},
        {R"({"a":[1,)", end},
        {R"({"a":1}x)", "invalid JSON at byte offset 7: unexpected 'x' after the top-level value"},
        {R"({"a":1} {"b":2})",
         "invalid JSON at byte offset 8: unexpected '{' after the top-level value"},
        {"null null", "invalid JSON at byte offset 5: unexpected 'n' after the top-level value"},
        {R"({"a":1,})",
         "invalid JSON at byte offset 7: unexpected '}' where an object key should begin"},
        {"{a:1}", "invalid JSON at byte offset 1: unexpected 'a' where an object key should begin"},
        {R"({"a" 1})",
         "invalid JSON at byte offset 5: unexpected '1' after an object key, expected ':'"},
        {R"({"a":1 "b":2})",
         "invalid JSON at byte offset 7: unexpected '\"' after an object member, expected ',' or "
         "'}'"},
        {R"({"a":[1 2]})",
         "invalid JSON at byte offset 8: unexpected '2' after an array element, expected ',' or "
         "']'"},
        {R"({"a":[1,]})",
         "invalid JSON at byte offset 8: unexpected ']' where a value should begin"},
        {R"({"a":})", "invalid JSON at byte offset 5: unexpected '}' where a value should begin"},
        {R"({"a":tru})", "invalid JSON at byte offset 8: unexpected '}' in the literal true"},
        {"True", "invalid JSON at byte offset 0: unexpected 'T' where a value should begin"},
        {R"({"version":01})",
         "invalid JSON at byte offset 12: unexpected '1' after an object member, expected ',' or "
         "'}'"},
        {R"({"version":-})",
         "invalid JSON at byte offset 12: unexpected '}' in a number, expected a digit"},
        {R"({"version":1.})",
         "invalid JSON at byte offset 13: unexpected '}' in a number, expected a digit"},
        {R"({"version":1e+})",
         "invalid JSON at byte offset 14: unexpected '}' in a number, expected a digit"},
        {R"({"version":.5})",
         "invalid JSON at byte offset 11: unexpected '.' where a value should begin"},
        {R"({"version":+1})",
         "invalid JSON at byte offset 11: unexpected '+' where a value should begin"},
        {"{\"a\":\"x\ny\"}",
         "invalid JSON at byte offset 7: unexpected U+000A in a string, control characters must be "
         "escaped"},
        {R"({"a":"\x"})",
         "invalid JSON at byte offset 7: unexpected 'x' after a backslash in a string"},
        {R"({"a":"\u12G4"})",
         "invalid JSON at byte offset 10: unexpected 'G' in a \\u escape, expected a hexadecimal "
         "digit"},
        {"\xFF", "invalid JSON at byte offset 0: unexpected byte 0xFF where a value should begin"},
        {"\xC3\xA9",
         "invalid JSON at byte offset 0: unexpected U+00E9 '\xC3\xA9' where a value should begin"},
        // A character that does not print is named by its code point alone.
        {"\xC2\x85{}",
         "invalid JSON at byte offset 0: unexpected U+0085 where a value should begin"},
        {"{}\xF0\x9F\x8E\xB5",
         "invalid JSON at byte offset 2: unexpected U+1F3B5 '\xF0\x9F\x8E\xB5' after the top-level "
         "value"},
        {"{}\f", "invalid JSON at byte offset 2: unexpected U+000C after the top-level value"},
        {"{}\0"s, "invalid JSON at byte offset 2: unexpected U+0000 after the top-level value"},
        // A syntax error anywhere wins over a type error met before it.
        {R"({"version":"x","username":1,})",
         "invalid JSON at byte offset 28: unexpected '}' where an object key should begin"},
        {"[] x", "invalid JSON at byte offset 3: unexpected 'x' after the top-level value"},
    });
}

// These texts are valid JSON, and the fault lies in a value that does not fit its field or in a
// top level that is not an object.
TEST(JsonRecord, ReportsTypeErrorsNamingTheField) {
    const std::string integer = "it takes an integer in the signed 64-bit range";
    const std::string string = "it takes a string";
    const std::string whole = " as the whole record: it takes an object or null";
    // Integers are judged by their spelling: 1.0 and 1e0 are refused although their value is
    // whole. Numbers are quoted as the text wrote them, so -2E+1 is not turned into -20, but a
    // number given as the whole record is not quoted. Both limits of the range are tested one step
    // outside. Of 50 digits, 40 are shown, followed by "...".
    expectErrors({
        {"[]", "cannot use JSON array" + whole},
        {R"("x")", "cannot use JSON string" + whole},
        {" 12 ", "cannot use JSON number" + whole},
        {"true", "cannot use JSON boolean" + whole},
        {"false", "cannot use JSON boolean" + whole},
        {R"({"version":1.0})", "cannot use JSON number 1.0 for field \"version\": " + integer},
        {R"({"version":1e0})", "cannot use JSON number 1e0 for field \"version\": " + integer},
        {R"({"version":-2E+1})", "cannot use JSON number -2E+1 for field \"version\": " + integer},
        {R"({"version":9223372036854775808})",
         "cannot use JSON number 9223372036854775808 for field \"version\": " + integer},
        {R"({"version":-9223372036854775809})",
         "cannot use JSON number -9223372036854775809 for field \"version\": " + integer},
        {R"({"version":"1"})", "cannot use JSON string for field \"version\": " + integer},
        {R"({"version":true})", "cannot use JSON boolean for field \"version\": " + integer},
        {R"({"version":[0]})", "cannot use JSON array for field \"version\": " + integer},
        {R"({"version":{}})", "cannot use JSON object for field \"version\": " + integer},
        {R"({"username":5})", "cannot use JSON number 5 for field \"username\": " + string},
        {R"({"localDirectoryName":false})",
         "cannot use JSON boolean for field \"localDirectoryName\": " + string},
        {R"({"localDirectoryName":["/a"]})",
         "cannot use JSON array for field \"localDirectoryName\": " + string},
        {R"({"localDirectoryName":{"path":"/a"}})",
         "cannot use JSON object for field \"localDirectoryName\": " + string},
        // The field is named by its own key, however the text spelled it.
        {R"({"USERNAME":1})", "cannot use JSON number 1 for field \"username\": " + string},
        // The first type error is the one reported, after the whole text was read.
        {R"({"localDirectoryName":"/new","version":"x","username":1})",
         "cannot use JSON string for field \"version\": " + integer},
        // A huge number is cut short in the message.
        {"{\"version\":" + std::string(50, '9') + "}", "cannot use JSON number " +
                                                           std::string(40, '9') +
                                                           "... for field \"version\": " + integer},
    });
}

TEST(JsonRecord, BoundsNestingDepth) {
    // The outer object is level 1, so depth - 1 arrays go inside it. nested(3) gives
    // {"x":[[]],"version":1}.
    const auto nested = [](int depth) {
        return R"({"x":)" + std::string(static_cast<size_t>(depth - 1), '[') +
               std::string(static_cast<size_t>(depth - 1), ']') + R"(,"version":1})";
    };
    Record record;
    EXPECT_EQ(decode(nested(kMaxJsonDepth), record), "");
    // The version comes after the arrays, so it shows that reading went on properly once the
    // deepest permitted level was closed.
    EXPECT_EQ(record.version, 1);

    Record untouched;
    // The first "[" stands at offset 5, after {"x":, and opens level 2. Level kMaxJsonDepth + 1 is
    // therefore opened kMaxJsonDepth - 1 bytes later, and that bracket is the one reported.
    const size_t offset = 5 + static_cast<size_t>(kMaxJsonDepth) - 1;
    EXPECT_EQ(decode(nested(kMaxJsonDepth + 1), untouched),
              "invalid JSON at byte offset " + std::to_string(offset) + ": nesting deeper than " +
                  std::to_string(kMaxJsonDepth) + " levels");
    // The version member stands behind the brackets that are too deep, so it must not have been
    // stored.
    EXPECT_EQ(untouched, Record{});

    // Far deeper than the bound fails just as cleanly, without running down the stack.
    EXPECT_EQ(decode(std::string(1'000'000, '['), untouched),
              "invalid JSON at byte offset " + std::to_string(kMaxJsonDepth) +
                  ": nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
}

TEST(JsonRecord, ExactKeyBeatsCaseFoldedOne) {
    std::string lower = "-", upper = "-";
    // The two names differ just in letter case, and the one that is not exact comes first. A
    // search that took the first match under folding would put "exact" into lower.
    const JsonField fields[] = {{"name", &lower}, {"Name", &upper}};
    ASSERT_TRUE(decodeJsonRecord(R"({"Name":"exact"})", fields));
    EXPECT_EQ(lower, "-");
    EXPECT_EQ(upper, "exact");
    // "NAME" equals neither name exactly, so the order of the array decides. upper is not checked
    // again, as it still holds the value from the first decode.
    ASSERT_TRUE(decodeJsonRecord(R"({"NAME":"folded"})", fields));
    EXPECT_EQ(lower, "folded");  // the first field that folds equal
}

TEST(JsonRecord, MatchesKeysUnderFullSimpleCaseFolding) {
    // The test makes sense just when folding goes beyond ASCII, so it first asks the folding
    // function itself and skips otherwise.
    if (unicode::simpleCaseFold(U'\u017F') != U's') {
        GTEST_SKIP() << "simple case folding is still ASCII-only in this build";
    }
    // The bytes C5 BF are U+017F in UTF-8. The literal is split after them because the "e" that
    // follows is a hexadecimal digit and would be read as part of the escape.
    Record record;
    // U+017F LONG S folds to s, raw and escaped.
    EXPECT_EQ(decode("{\"u\xC5\xBF"
                     "ername\":\"long s\",\"ver\\u017Fion\":8}",
                     record),
              "");
    // Both keys reach their fields although they differ in bytes and in length from "username" and
    // "version", so a comparison of equal-length keys would miss them. local is not in the text
    // and keeps its default.
    EXPECT_EQ(record, (Record{8, "old", "long s"}));
}

}  // namespace
}  // namespace shelver::control
