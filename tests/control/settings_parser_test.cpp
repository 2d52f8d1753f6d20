// The settings-file parser on byte strings: assignments, values, references and errors.
#include "control/settings_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/quote.h"

namespace shelver::control {
namespace {

using Table = std::vector<std::pair<std::string, std::string>>;

Table asPairs(const SettingsTable& table) {
    Table pairs;
    for (const Setting& s : table) pairs.emplace_back(s.name, s.value);
    return pairs;
}

struct TableCase {
    std::string text;
    Table expected;
};

void expectTables(const std::vector<TableCase>& cases) {
    for (const TableCase& c : cases) {
        SCOPED_TRACE(quoteText(c.text));
        const auto table = parseSettings(c.text, "my.env");
        ASSERT_TRUE(table) << table.error().message;
        EXPECT_EQ(asPairs(*table), c.expected);
    }
}

struct ErrorCase {
    std::string text;
    std::string message;
};

void expectErrors(const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(quoteText(c.text));
        const auto table = parseSettings(c.text, "my.env");
        ASSERT_FALSE(table) << "parsed into " << table->size() << " settings";
        EXPECT_EQ(table.error().message, c.message);
    }
}

// Each value's line is that of the assignment that gave it, so that --settings can name it.
TEST(SettingsParser, EachValueKnowsTheLineOfItsAssignment) {
    using Lines = std::vector<std::pair<std::string, size_t>>;
    struct Case {
        std::string text;
        Lines want;
    };
    const Case cases[] = {
        {"A=1\n\n# note\nB=2\n", {{"A", 1}, {"B", 4}}},
        {"\xef\xbb\xbf"
         "A=1\r\nB=2\r\n",
         {{"A", 1}, {"B", 2}}},
        {"A=\"one\ntwo\"\nB=3\n", {{"A", 1}, {"B", 3}}},
        {"A=1\nB=2\nA=3 # again\n", {{"A", 3}, {"B", 2}}},
        {"  export A=1\n\n\n   B : 2", {{"A", 1}, {"B", 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(quoteText(c.text));
        const auto table = parseSettings(c.text, "my.env");
        ASSERT_TRUE(table) << table.error().message;
        Lines got;
        for (const Setting& s : *table) got.emplace_back(s.name, s.line);
        EXPECT_EQ(got, c.want);
    }
}

TEST(SettingsParser, DocumentedExamples) {
    expectTables({
        {"KEY=value", {{"KEY", "value"}}},
        {"export KEY=value", {{"KEY", "value"}}},
        {"KEY: value", {{"KEY", "value"}}},
        {"KEY = value # note", {{"KEY", "value"}}},
        {"KEY=a#b", {{"KEY", "a#b"}}},
        {"KEY=a # b # c", {{"KEY", "a # b"}}},
        {"KEY=", {{"KEY", ""}}},
        {"KEY='x $HOME'", {{"KEY", "x $HOME"}}},
        {"BASE=/mnt\nDIR=${BASE}/music", {{"BASE", "/mnt"}, {"DIR", "/mnt/music"}}},
        {"X=a\nX=$X:b", {{"X", "a:b"}}},
        {"A=1\nB=$Ab", {{"A", "1"}, {"B", "1b"}}},
        {"A=1\nB=$A}x", {{"A", "1"}, {"B", "1x"}}},
        {"A=1\nB=${A:-z}", {{"A", "1"}, {"B", "1:-z}"}}},
        {"KEY=\\$HOME", {{"KEY", "$HOME"}}},
    });
    expectErrors({
        {"K-EY=1", "my.env:1: unexpected character \"-\" in variable name near \"K-\""},
        {"DIR=$UNSET/x",
         "my.env:1: $UNSET is not assigned earlier in this file (settings files do not read the "
         "environment)"},
    });
}

TEST(SettingsParser, StatementsCommentsAndLineEnds) {
    expectTables({
        {"", {}},
        {"# only a comment", {}},
        {"# c\n\n  \tA=1\n   # indented comment\n\n\vB=2 #x\n", {{"A", "1"}, {"B", "2"}}},
        // CR LF becomes LF; a lone CR ends an unquoted value.
        {"A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
        {"A=1\rB=2", {{"A", "1"}, {"B", "2"}}},
        {"A=\"x\r\ny\"", {{"A", "x\ny"}}},
        // A later assignment replaces the value in place.
        {"A=1\nB=2\nA=3", {{"A", "3"}, {"B", "2"}}},
        // A last line without separator or LF is the empty name's value.
        {"A=1\nLAST", {{"A", "1"}, {"", "LAST"}}},
        {"A=1\nexport", {{"A", "1"}, {"", "export"}}},
        {"=x", {{"", "x"}}},
    });
}

TEST(SettingsParser, NamesAndSeparators) {
    expectTables({
        {"exportX=1", {{"exportX", "1"}}},
        {"export=1", {{"export", "1"}}},
        {"export\t KEY=1", {{"KEY", "1"}}},
        {"export\xc2\xa0KEY=1", {{"KEY", "1"}}},
        {"export = 1", {{"", "1"}}},
        {"A:B=C", {{"A", "B=C"}}},
        {"A=B:C", {{"A", "B:C"}}},
        {"MY KEY = 1", {{"MY KEY", "1"}}},
        {"KEY\t\v\f =1", {{"KEY", "1"}}},
        {"a.b_C9=1", {{"a.b_C9", "1"}}},
        // Latin-1 letters, numerals and the two Latin-1 spaces stay in the name.
        {"\xc9T\xc9=1", {{"\xc9T\xc9", "1"}}},
        {"\xaa\xb5\xba\xc0\xd6\xd8\xf6\xf8\xff=1", {{"\xaa\xb5\xba\xc0\xd6\xd8\xf6\xf8\xff", "1"}}},
        {"N\xb2\xb3\xb9\xbc\xbe=1", {{"N\xb2\xb3\xb9\xbc\xbe", "1"}}},
        {"A\x85"
         "B\xa0"
         "C=1",
         {{"A\x85"
           "B\xa0"
           "C",
           "1"}}},
        // UTF-8 "à" is two accepted bytes; a trailing U+00A0 is white space.
        {"\xc3\xa0=1", {{"\xc3\xa0", "1"}}},
        {"KEY\xc2\xa0=1", {{"KEY", "1"}}},
    });
}

TEST(SettingsParser, UnquotedValues) {
    expectTables({
        {"A=   \nB=2", {{"A", ""}, {"B", "2"}}},
        {"A=\t value \t", {{"A", "value"}}},
        {"A=\r value", {{"A", "value"}}},
        {"KEY=a b  c  ", {{"KEY", "a b  c"}}},
        // Only the rightmost "#" after a blank starts a comment, and never the first character.
        {"KEY=  # not a comment", {{"KEY", "# not a comment"}}},
        {"KEY=a\t#c", {{"KEY", "a"}}},
        {"KEY=a\xc2\xa0#c", {{"KEY", "a"}}},
        {"KEY=a#b #c#d", {{"KEY", "a#b"}}},
        {"KEY=a\"b'c", {{"KEY", "a\"b'c"}}},
        // Backslashes are ordinary characters here.
        {"A=C:\\dir\\n\\t\\", {{"A", "C:\\dir\\n\\t\\"}}},
        // Ill-formed UTF-8 becomes U+FFFD, one for each bad byte; NUL is kept.
        {"A=caf\xe9 \xe2\x80!", {{"A", "caf\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd!"}}},
        {std::string("A=x\0y", 5), {{"A", std::string("x\0y", 3)}}},
    });
}

TEST(SettingsParser, QuotedValues) {
    expectTables({
        {"A=''", {{"A", ""}}},
        {"A=\"\"", {{"A", ""}}},
        {"A='x' B=y", {{"A", "x"}, {"B", "y"}}},
        {"A=\"x\"#c\nB='y'  \t", {{"A", "x"}, {"B", "y"}}},
        {"A=\"x\" # comment\nB=2", {{"A", "x"}, {"B", "2"}}},
        {"A='line1\nline2'", {{"A", "line1\nline2"}}},
        {"A=\"line1\nline2\"", {{"A", "line1\nline2"}}},
        // Single quotes are literal; an escaped mark does not close the value.
        {"A='it\\'s $X \\n'", {{"A", "it\\'s $X \\n"}}},
        // Double quotes: \n and \r, then every other backslash pair but the one before "$".
        {"A=\"a\\nb\\rc\\td\\\\e\\\"f\"", {{"A", "a\nb\rctd\\e\"f"}}},
        {"A=\"\\\\n\"", {{"A", "\\n"}}},
        {"A=\"x\\\ny\"", {{"A", "x\ny"}}},
        // Marks at the end are stripped before the escapes, so an escaped last mark is lost.
        {"A=\"ab\\\"\"", {{"A", "ab\\"}}},
        // Ill-formed UTF-8 and NUL stay as they are.
        {"A=\"caf\xe9\" B='\xff'", {{"A", "caf\xe9"}, {"B", "\xff"}}},
        {std::string("A=\"x\0y\"", 7), {{"A", std::string("x\0y", 3)}}},
    });
}

TEST(SettingsParser, References) {
    expectTables({
        {"A=1\nB=\"${A}\\$A $a $\"", {{"A", "1"}, {"B", "1$A $a $"}}},
        {"A=1\nB=${A", {{"A", "1"}, {"B", "1"}}},
        {"A=1\nB=\\${A}", {{"A", "1"}, {"B", "${A}"}}},
        {"A=1\nB=${} $} ${ $", {{"A", "1"}, {"B", "${} $} ${ $"}}},
        {"A=1\nB=$A$A${A}x", {{"A", "1"}, {"B", "111x"}}},
        // Only the same file's earlier values, including the name's own.
        {"PATH=/bin\nPATH=$PATH:/x", {{"PATH", "/bin:/x"}}},
        {"A=\nB=x${A}y", {{"A", ""}, {"B", "xy"}}},
        // A copied value is not scanned again.
        {"B=2\nA='$B'\nC=$A", {{"B", "2"}, {"A", "$B"}, {"C", "$B"}}},
        // Single quotes copy nothing.
        {"A=1\nB='$A'", {{"A", "1"}, {"B", "$A"}}},
        // In double quotes a backslash pair before "$" leaves one backslash, which then
        // keeps the reference as written.
        {"B=2\nA=\"\\\\$B\"", {{"B", "2"}, {"A", "$B"}}},
        // "$(" is no reference: it stays as written.
        {"A=1\nB=$(A)\nC=$(", {{"A", "1"}, {"B", "$(A)"}, {"C", "$("}}},
        {"A=1\nB=\"$(A)\"", {{"A", "1"}, {"B", "$(A)"}}},
    });
}

TEST(SettingsParser, ReferencesCannotCopyWithoutBound) {
    std::string text = "A=" + std::string(1024, 'x') + "\n";
    for (int i = 0; i < 20; ++i) text += "A=$A$A\n";
    expectErrors({{text, "my.env:15: references in settings file copy more than 16777216 bytes"}});
}

TEST(SettingsParser, NameErrorsQuoteTheByteAndTheRestOfTheFile) {
    expectErrors({
        {"A=1\r\nK-EY=1\r\nB=2\r\n",
         "my.env:2: unexpected character \"-\" in variable name near \"K-\""},
        {"KEY\nX=1", "my.env:1: unexpected character \"\\n\" in variable name near \"KEY\\n\""},
        // A last line without separator is ignored only when no LF follows it.
        {"A=1\nLAST\n", "my.env:2: unexpected character \"\\n\" in variable name near \"LAST\\n\""},
        {"export\nKEY=1",
         "my.env:1: unexpected character \"\\n\" in variable name near \"export\\n\""},
        {"  export  $KEY=1", "my.env:1: unexpected character \"$\" in variable name near \"$\""},
        {"\"KEY\"=1", "my.env:1: unexpected character \"\\\"\" in variable name near \"\\\"\""},
        {"'KEY'=1", "my.env:1: unexpected character \"'\" in variable name near \"'\""},
        {"A-\tB=1\n#x", "my.env:1: unexpected character \"-\" in variable name near \"A-\""},
        {std::string("A\0=1", 4),
         "my.env:1: unexpected character \"\\x00\" in variable name near \"A\\x00\""},
        // After a quoted value the rest of the line is a new statement.
        {"A='x' B-=1", "my.env:1: unexpected character \"-\" in variable name near \"B-\""},
        // Bytes above 7F are named as the Latin-1 character of their value.
        {"A\xd7"
         "B=1",
         "my.env:1: unexpected character \"\xc3\x97\" in variable name near \"A\\xd7\""},
        {"\x80=1", "my.env:1: unexpected character \"\\u0080\" in variable name near \"\\x80\""},
        {"caf\xc3\xa9=1",
         "my.env:1: unexpected character \"\xc2\xa9\" in variable name near \"caf\xc3\xa9\""},
    });
}

TEST(SettingsParser, ZeroLengthAndUnterminatedErrors) {
    expectErrors({
        {"export ", "my.env:1: zero length string"},
        {"A=1\nexport \t\xc2\xa0", "my.env:2: zero length string"},
        {"A=\"never closed\nB=1\n", "my.env:1: unterminated quoted value \"never closed"},
        {"A='never closed", "my.env:1: unterminated quoted value 'never closed"},
        {"A=\"x\r\ny", "my.env:1: unterminated quoted value \"x"},
        // A mark right after a backslash never closes, not even after a backslash pair.
        {"A=\"a\\\"\nB=2", "my.env:1: unterminated quoted value \"a\\\""},
        {"A='a\\\\'", "my.env:1: unterminated quoted value 'a\\\\'"},
        // The raw text, ill-formed bytes and all.
        {"A= 'caf\xe9\tx", "my.env:1: unterminated quoted value 'caf\xe9\tx"},
    });
}

// Editors on Windows start a file with a byte-order mark; only that one is skipped.
TEST(SettingsParser, ALeadingByteOrderMarkIsSkipped) {
    expectTables({
        {"\xef\xbb\xbfKEY=value\n", {{"KEY", "value"}}},
        {"\xef\xbb\xbf\r\nKEY=value\r\n", {{"KEY", "value"}}},
        {"\xef\xbb\xbf", {}},
    });
    expectErrors({
        {"\xef\xbb\xbf\xef\xbb\xbfKEY=value\n",
         "my.env:1: unexpected character \"\xc2\xbb\" in variable name near \"\\xef\\xbb\""},
        {"A=1\n\xef\xbb\xbfKEY=value\n",
         "my.env:2: unexpected character \"\xc2\xbb\" in variable name near \"\\xef\\xbb\""},
        {"A\xad=1", "my.env:1: unexpected character \"\\u00ad\" in variable name near \"A\\xad\""},
    });
}

// Settings files never read the environment: a name the file has not assigned yet
// would silently stand for nothing.
TEST(SettingsParser, AReferenceToANameNotAssignedEarlierIsAnError) {
    const std::string tail =
        " is not assigned earlier in this file (settings files do not read the environment)";
    expectErrors({
        {"LIBRARY_ROOT=$HOME/Music", "my.env:1: $HOME" + tail},
        {"A=1\nB=${HOME}/x", "my.env:2: $HOME" + tail},
        {"B=$HOME}", "my.env:1: $HOME" + tail},
        {"B=${HOME", "my.env:1: $HOME" + tail},
        {"B=\"$A and $HOME\"\nA=1", "my.env:1: $A" + tail},
        {"PATH=$PATH:/x", "my.env:1: $PATH" + tail},
        {"B=$A\nA=1", "my.env:1: $A" + tail},
        // Names are case-sensitive.
        {"a=1\nB=$A", "my.env:2: $A" + tail},
        // A value over several lines is named by the line its assignment starts on.
        {"A=1\n\nB=\"one\ntwo $C\"", "my.env:3: $C" + tail},
        {"# c\r\nA=1\r\n  export B=$X\r\n", "my.env:3: $X" + tail},
    });
    // What is no reference stays as written.
    expectTables({
        {"A='$HOME'\nB=\\$HOME\nC=$ $( ${}", {{"A", "$HOME"}, {"B", "$HOME"}, {"C", "$ $( ${}"}}},
    });
}

// Each error names the line of its own statement, after comments, blank lines, CR LF line
// ends and values that span lines.
TEST(SettingsParser, ErrorsNameTheirLine) {
    expectErrors({
        {"# one\n\nA='x\ny'\nB=\"p\r\nq\"\r\nK-EY=1",
         "my.env:7: unexpected character \"-\" in variable name near \"K-\""},
        {"A=1\r\n\r\nB='open\nC=2\n", "my.env:3: unterminated quoted value 'open"},
        {"A=1 # c\n\n\n  export  ", "my.env:4: zero length string"},
    });
}

TEST(SettingsParser, StatementsMayStartAfterAnyUnicodeWhiteSpace) {
    expectTables({
        {"\xe3\x80\x80"
         "A=1\n\xe2\x80\xa8"
         "B=2\n\xe1\x9a\x80#c",
         {{"A", "1"}, {"B", "2"}}},
    });
}

}  // namespace
}  // namespace shelver::control
