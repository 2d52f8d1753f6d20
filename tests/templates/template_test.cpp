/*
 * Parses short template texts, runs them on a sample file or path record and compares the result
 * with an exact expected string. Tables of cases cover output, parse errors and execution errors,
 * and further tests pin the limits on nesting and on work. Most tests go through a helper that
 * folds both stages into one string, so output and errors are checked in the same way. The two
 * error tables call the parser and the executor themselves, because they also check which stage
 * fails and, after a failed execution, what the output string holds.
 */
#include "templates/template.h"

#include <gtest/gtest.h>

#include <string>

#include "templates/records.h"

namespace shelver::templates {
namespace {

using testing::fileRecord;
using testing::pathRecord;
using testing::sampleTags;

// The output, or the message of the parse or execution error.
std::string render(std::string_view name, std::string_view text, const Value& data) {
    // The name shows up in error messages and is also the name under which a text can define its
    // own top template. Cases that expect "template: libFile:..." therefore rely on the caller
    // passing "libFile".
    Result<Template> t = parseTemplate(name, text);
    // Leaving here is needed because *t holds a template only after a successful parse. The prefix
    // keeps the stages apart: a message expected as "parse: ..." does not match the same words
    // raised during execution.
    if (!t) return "parse: " + t.error().message;
    std::string out;
    Status s = executeTemplate(*t, data, out);
    // Whatever out holds is dropped on failure, so render cannot show partial output. The
    // Execution test checks the output string directly for that reason.
    if (!s) return "exec: " + s.error().message;
    return out;
}

// A whole record prints as its fields in order, in braces, with one blank between them. The sample
// has an empty composer, which leaves the two blanks between A and Rock on the file record. The
// path record holds just B, A, Rock and 1999.
TEST(TemplateOutput, OnBothRecords) {
    // The views point at string literals, which live as long as the program, so the table can be
    // built without copies. A literal with a NUL byte inside would be cut at that byte, since the
    // view takes its length from the first NUL.
    struct Case {
        std::string_view text;
        std::string_view file;  // output on the file record
        std::string_view path;  // output on the path record
    };
    // Some results need a trace. With $x := 2 inside the if, a second variable hides the outer one
    // until the end, so 2 and then 1 are printed; with $x = 2 the outer one changes and 2 is
    // printed after the if. In {{range 5}} the first dot is 0, which is false, so the loop goes
    // on; the next is 1, which is printed and then breaks, giving "01". In "a {{-3}} {{- -3 -}} b"
    // the first '-' is a sign, and the second action removes the blanks on both its sides.
    const Case cases[] = {
        {"", "", ""},
        {"plain text, } { } }}", "plain text, } { } }}", "plain text, } { } }}"},
        {"{{.AlbumArtist}}/{{.Album}} ({{.Year}})", "A/B (1999)", "A/B (1999)"},
        {"{{.}}", "{Intro B Art A  Rock 1999 5 12 1 2}", "{B A Rock 1999}"},
        {"{{$}}|{{$.Genre}}", "{Intro B Art A  Rock 1999 5 12 1 2}|Rock", "{B A Rock 1999}|Rock"},
        {"{{(.Album)}}{{($).Genre}}{{(.).Year}}", "BRock1999", "BRock1999"},
        {"{{.Album\n\t}}", "B", "B"},
        // Trim markers take all blanks up to the action; without the blank '-' is a sign.
        {"a \n\t{{- .Album -}}\r\n b", "aBb", "aBb"},
        {"a {{-3}} {{- -3 -}} b", "a -3-3b", "a -3-3b"},
        {"a {{/* note */}} b", "a  b", "a  b"},
        {"a {{- /* two\nlines */ -}} b", "ab", "ab"},
        {"{{true}} {{false}}", "true false", "true false"},
        // Truth: empty texts and zero are false.
        {"{{if \"\"}}c{{else if .Genre}}g{{else}}n{{end}}", "g", "g"},
        {"{{if .Year}}y{{end}}{{if 0}}z{{end}}{{if 0.0}}z{{end}}{{if \"\"}}z{{end}}", "y", "y"},
        {"{{if .}}record{{end}}", "record", "record"},
        {"{{with .Album}}[{{.}}]{{else}}none{{end}}", "[B]", "[B]"},
        {"{{with \"\"}}x{{else with .Genre}}<{{.}}>{{else}}none{{end}}", "<Rock>", "<Rock>"},
        {"{{with $g := .Genre}}{{$g}}{{.}}{{end}}", "RockRock", "RockRock"},
        // Variables: declaration, assignment, scope ending with the structure.
        {"{{$x := .Album}}{{$x}}{{$x = .Genre}}{{$x}}", "BRock", "BRock"},
        {"{{$x := 1}}{{if true}}{{$x := 2}}{{$x}}{{end}}{{$x}}", "21", "21"},
        {"{{$x := 1}}{{if true}}{{$x = 2}}{{end}}{{$x}}", "2", "2"},
        // Range over an integer: dot and the one variable take 0 .. n-1.
        {"{{range $i := 3}}{{$i}}{{.}},{{end}}", "00,11,22,", "00,11,22,"},
        {"{{range .Year}}{{break}}{{end}}x", "x", "x"},
        {"{{range 5}}{{.}}{{if .}}{{break}}{{end}}{{end}}", "01", "01"},
        {"{{range 3}}{{if .}}{{continue}}{{end}}<{{.}}>{{end}}", "<0>", "<0>"},
        {"{{range 0}}x{{else}}none{{end}}{{range -2}}x{{else}}none{{end}}", "nonenone", "nonenone"},
        {"{{$n := 0}}{{range $i := 4}}{{$n = $i}}{{end}}{{$n}}", "3", "3"},
        {"{{range 2}}{{range $j := 2}}{{$j}}{{end}};{{end}}", "01;01;", "01;01;"},
        // Named templates: dot is the argument (nil without one), $ stays the record.
        {"{{define \"t\"}}[{{.}}]{{end}}{{template \"t\" .Album}}{{template \"t\"}}",
         "[B][<no value>]", "[B][<no value>]"},
        {"{{define \"t\"}}{{.Album}}{{end}}{{template \"t\"}}", "<no value>", "<no value>"},
        {"{{define \"t\"}}{{$.Genre}}{{end}}{{template `t` 5}}", "Rock", "Rock"},
        {"{{block \"b\" .Genre}}<{{.}}>{{end}}|{{template \"b\" .Album}}", "<Rock>|<B>",
         "<Rock>|<B>"},
        {"{{define \"b\"}} {{end}}{{block \"b\" .}}default{{end}}", "default", "default"},
        {"{{define \"b\"}}given{{end}}{{block \"b\" .}} {{end}}", "given", "given"},
        {"{{define \"n\"}}{{if .}}{{.}}{{template \"n\" 0}}{{end}}{{end}}{{template \"n\" 7}}", "7",
         "7"},
        // Constants in every form.
        {"{{0x1F}} {{0o17}} {{017}} {{0b101}} {{1_000}} {{-0x10}} {{+7}}", "31 15 15 5 1000 -16 7",
         "31 15 15 5 1000 -16 7"},
        {"{{'a'}} {{'\\n'}} {{'\\x41'}} {{'\\''}}", "97 10 65 39", "97 10 65 39"},
        {"{{1.5}} {{1e3}} {{.5}} {{1.0}} {{0x1p4}} {{1e-400}}", "1.5 1000 0.5 1 16 0",
         "1.5 1000 0.5 1 16 0"},
        {"{{\"a\\tb\\x41\\u00e9\\\\\\\"\"}}", "a\tbA\xc3\xa9\\\"", "a\tbA\xc3\xa9\\\""},
        {"{{`raw \\n\r\nlines`}}", "raw \\n\nlines", "raw \\n\nlines"},
        // and/or are lazy: what they do not need is never evaluated.
        {"{{and .Album .Genre}}|{{and \"\" .Nope}}|{{and 0 .Nope}}", "Rock||0", "Rock||0"},
        {"{{or \"\" \"Misc\"}}|{{or .Album .Nope}}|{{.Genre | or \"\"}}", "Misc|B|Rock",
         "Misc|B|Rock"},
        {"{{if and .Album (or \"\" .Year)}}yes{{end}}", "yes", "yes"},
    };
    for (const Case& c : cases) {
        // All cases fail on the same source lines, so the trace adds the template text to a
        // failure to show which case it was.
        SCOPED_TRACE(c.text);
        // EXPECT rather than ASSERT lets the path record and the remaining cases still run after a
        // mismatch here.
        EXPECT_EQ(render("libFile", c.text, fileRecord(sampleTags())), c.file);
        EXPECT_EQ(render("libPath", c.text, pathRecord(sampleTags())), c.path);
    }
}

// Tags that were left empty give numbers that print as 0, not as an empty text or "<no value>". A
// template that wants to leave out an absent year has to test it with if, where zero counts as
// false.
TEST(TemplateOutput, AbsentNumbersPrintZero) {
    EXPECT_EQ(render("libFile", "{{.Track}} {{.Year}}", fileRecord({})), "0 0");
}

// The defined name equals the name passed to render, which is what makes the definition the top
// template. The blank before it and the newline after it do not reach the output. Any other text
// beside such a definition is a clash, as the Parse table shows with a "y" after it.
TEST(TemplateOutput, TopTemplateMayBeGivenByDefine) {
    // A text of only blanks and definitions takes its body from the definition of its name.
    EXPECT_EQ(render("libFile", " {{define \"libFile\"}}X{{end}}\n", fileRecord(sampleTags())),
              "X");
}

TEST(TemplateErrors, Parse) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // Several cases check where a scope ends. A variable declared in a with is unknown after its
    // end, and a define does not see the variables of the text around it. The body of a block is a
    // template of its own, so a break in it is outside the range that surrounds the block; the
    // else part of a range is outside the loop as well. The number 1e400 is too large and is
    // refused, while 1e-400 in the output table becomes 0.
    const Case cases[] = {
        {"{{.Album", "template: libFile:1: unclosed action"},
        {"a\nb\n{{.Album\n", "template: libFile:4: unclosed action started at libFile:3"},
        {"x\n{{.Album \"a\n", "template: libFile:2: unterminated quoted string"},
        {"{{foo .Album}}", "template: libFile:1: function \"foo\" not defined"},
        {"line\n{{if .Album}}\n{{foo}}{{end}}",
         "template: libFile:3: function \"foo\" not defined"},
        {"{{$x}}", "template: libFile:1: undefined variable \"$x\""},
        {"{{$x = 1}}", "template: libFile:1: undefined variable \"$x\""},
        {"{{with $x := 1}}{{end}}{{$x}}", "template: libFile:1: undefined variable \"$x\""},
        {"{{$x := 1}}{{define \"t\"}}{{$x}}{{end}}",
         "template: libFile:1: undefined variable \"$x\""},
        {"{{/* note", "template: libFile:1: unclosed comment"},
        {"{{/* note */ }}", "template: libFile:1: comment ends before closing delimiter"},
        {"{{\"abc}}", "template: libFile:1: unterminated quoted string"},
        {"{{`abc}}", "template: libFile:1: unterminated raw quoted string"},
        {"{{'a}}", "template: libFile:1: unterminated character constant"},
        {"{{)}}", "template: libFile:1: unexpected right paren"},
        {"{{(.Album}}", "template: libFile:1: unclosed left paren"},
        {"{{$x := 1}}{{$x : 1}}", "template: libFile:1: expected :="},
        {"{{3x}}", "template: libFile:1: bad number syntax: \"3x\""},
        {"{{0x}}", "template: libFile:1: illegal number syntax: \"0x\""},
        {"{{1i}}", "template: libFile:1: illegal number syntax: \"1i\""},
        {"{{99999999999999999999}}", "template: libFile:1: integer overflow: 99999999999999999999"},
        {"{{1e400}}", "template: libFile:1: illegal number syntax: \"1e400\""},
        {"{{'ab'}}", "template: libFile:1: malformed character constant: 'ab'"},
        {"{{\"\\q\"}}", "template: libFile:1: invalid syntax"},
        {"{{\x7f}}", "template: libFile:1: unrecognized character in action: U+007F"},
        {"{{.Album\x01}}", "template: libFile:1: bad character U+0001"},
        {"{{#}}", "template: libFile:1: unexpected \"#\" in command"},
        {"{{.Album 1 ,}}", "template: libFile:1: unexpected \",\" in operand"},
        {"{{if .Album}}a{{else}}b{{else}}c{{end}}",
         "template: libFile:1: expected end; found {{else}}"},
        {"{{if .Album}}", "template: libFile:1: unexpected EOF"},
        {"x\n{{end}}", "template: libFile:2: unexpected {{end}}"},
        {"{{else}}", "template: libFile:1: unexpected {{else}}"},
        {"{{}}", "template: libFile:1: missing value for command"},
        {"{{if}}{{end}}", "template: libFile:1: missing value for if"},
        {"{{.Album | 3}}", "template: libFile:1: non executable command in pipeline stage 2"},
        {"{{\"x\".Album}}", "template: libFile:1: unexpected . after term \"\\\"x\\\"\""},
        {"{{template .Album}}", "template: libFile:1: unexpected \".Album\" in template clause"},
        {"{{template \"a very long name\" | }}",
         "template: libFile:1: unexpected \"|\" in template clause"},
        {"{{if 1}}{{define \"a\"}}{{end}}{{end}}",
         "template: libFile:1: unexpected <define> in command"},
        {"{{define \"a\"}}x{{else}}{{end}}",
         "template: libFile:1: unexpected {{else}} in define clause"},
        {"{{define \"a\"}}x{{end}}\n{{define \"a\"}}y{{end}}",
         "template: libFile:2: template: multiple definition of template \"a\""},
        {"{{define \"libFile\"}}x{{end}}y\n",
         "template: libFile:2: template: multiple definition of "
         "template \"libFile\""},
        {"{{break}}", "template: libFile:1: {{break}} outside {{range}}"},
        {"{{continue}}", "template: libFile:1: {{continue}} outside {{range}}"},
        {"{{range 3}}{{break 1}}{{end}}", "template: libFile:1: unexpected \"1\" in {{break}}"},
        {"{{range 3}}{{define \"a\"}}{{end}}{{end}}",
         "template: libFile:1: unexpected <define> in command"},
        {"{{range 3}}{{block \"a\" .}}{{break}}{{end}}{{end}}",
         "template: libFile:1: {{break}} outside {{range}}"},
        {"{{range 3}}{{else}}{{break}}{{end}}", "template: libFile:1: {{break}} outside {{range}}"},
        {"{{$x, $y := 1}}", "template: libFile:1: too many declarations in command"},
        {"{{range $x, 1}}{{end}}", "template: libFile:1: range can only initialize variables"},
        {"{{range .Album}}{{else if 1}}{{end}}", "template: libFile:1: unexpected <if> in input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Result<Template> t = parseTemplate("libFile", c.text);
        // ASSERT is needed because error() is read next, which is meaningful only for a failed
        // parse. It leaves the whole test, so the cases after the first text that parses by
        // mistake are not run.
        ASSERT_FALSE(t);
        EXPECT_EQ(t.error().message, c.message);
    }
}

// Execution messages give line and column, then the template being run and the piece of it that
// failed. Columns count from 0: in "x {{.Album.Foo}}" the field starts after x, a blank and two
// braces, hence 1:4. Inside a defined template the name is that of the definition, but the
// position is still one in the whole text.
TEST(TemplateErrors, Execution) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // These texts must all parse, so a fault found earlier belongs in the Parse table.
    // 18446744073709551615 still fits 64 unsigned bits and fails only when it is used as an int,
    // whereas the twenty nines in the Parse table fail at once. In the last case the parser
    // accepts $x in the else part, but the declaration sits in the branch that was not run, so
    // there is no variable to read.
    const Case cases[] = {
        {"{{.album}}",
         "template: libFile:1:2: executing \"libFile\" at <.album>: can't evaluate field album in "
         "type "
         "LibTemplateFile"},
        {"x {{.Album.Foo}}",
         "template: libFile:1:4: executing \"libFile\" at <.Album.Foo>: can't evaluate field Foo "
         "in type "
         "string"},
        {"{{$.Year.Foo}}",
         "template: libFile:1:2: executing \"libFile\" at <$.Year.Foo>: can't evaluate field Foo "
         "in type "
         "int"},
        {"{{(.Album).Foo}}",
         "template: libFile:1:2: executing \"libFile\" at <(.Album).Foo>: can't evaluate field Foo "
         "in "
         "type string"},
        {"A\nB {{.Album}}\n  {{- .Nope}}",
         "template: libFile:3:6: executing \"libFile\" at <.Nope>: can't evaluate field Nope in "
         "type "
         "LibTemplateFile"},
        {"{{define \"t\"}}\n{{.Nope}}{{end}}{{template \"t\" .}}",
         "template: libFile:2:2: executing \"t\" at <.Nope>: can't evaluate field Nope in type "
         "LibTemplateFile"},
        {"{{range .Album}}{{end}}",
         "template: libFile:1:8: executing \"libFile\" at <.Album>: range can't iterate over B"},
        {"{{range .}}{{end}}",
         "template: libFile:1:8: executing \"libFile\" at <.>: range can't iterate over {Intro B "
         "Art A  "
         "Rock 1999 5 12 1 2}"},
        {"{{range $i, $e := .Track}}{{end}}",
         "template: libFile:1:18: executing \"libFile\" at <.Track>: can't use 5 to iterate over "
         "more "
         "than one variable"},
        {"{{template \"x\"}}",
         "template: libFile:1:11: executing \"libFile\" at <{{template \"x\"}}>: template \"x\" "
         "not "
         "defined"},
        {"{{and}}",
         "template: libFile:1:2: executing \"libFile\" at <and>: wrong number of args for and: "
         "want at "
         "least 1 got 0"},
        {"{{or .Composer (and)}}",
         "template: libFile:1:16: executing \"libFile\" at <and>: wrong number of args for and: "
         "want at "
         "least 1 got 0"},
        {"{{1 2}}",
         "template: libFile:1:2: executing \"libFile\" at <1>: can't give argument to non-function "
         "1"},
        {"{{$x := 1}}{{.Album | $x}}",
         "template: libFile:1:22: executing \"libFile\" at <$x>: can't give argument to "
         "non-function $x"},
        {"{{nil}}", "template: libFile:1:2: executing \"libFile\" at <nil>: nil is not a command"},
        {"{{.Album 1}}",
         "template: libFile:1:2: executing \"libFile\" at <.Album>: Album has arguments but cannot "
         "be "
         "invoked as function"},
        {"{{18446744073709551615}}",
         "template: libFile:1:2: executing \"libFile\" at <18446744073709551615>: "
         "18446744073709551615 "
         "overflows int"},
        {"{{if false}}{{$x := 1}}{{else}}{{$x}}{{end}}",
         "template: libFile:1:33: executing \"libFile\" at <$x>: undefined variable: $x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Result<Template> t = parseTemplate("libFile", c.text);
        // A parse error here means the case is in the wrong table. The message is streamed only
        // when the assertion fails, so error() is not called on a good template.
        ASSERT_TRUE(t) << t.error().message;
        // Starting from a text that is not empty lets the check below notice both leftover output
        // and a cleared string. The case with "B {{.Album}}" on its second line has produced
        // output before .Nope fails on the third.
        std::string out = "kept";
        Status s = executeTemplate(*t, fileRecord(sampleTags()), out);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().message, c.message);
        EXPECT_EQ(out, "kept");  // nothing of a failed execution is left behind
    }
}

// The text is well formed and its first field exists, so the mistake comes to light only when it
// runs on the path record. Column 19 is the dot of .Title: sixteen characters of the first action,
// a slash and two braces come before it.
TEST(TemplateErrors, PathRecordHasNoTitle) {
    EXPECT_EQ(
        render("libPath", "{{.AlbumArtist}}/{{.Title}}", pathRecord(sampleTags())),
        "exec: template: libPath:1:19: executing \"libPath\" at <.Title>: can't evaluate field "
        "Title in type LibTemplatePath");
}

// Gives n copies of s; zero or a negative n gives an empty string.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out.append(s);
    return out;
}

TEST(TemplateLimits, ExpressionDepth) {
    // The bound is checked from both sides: 10000 nested parentheses must still work, and 10001
    // must be refused with a message. Both the parser and the evaluation have to get through the
    // deepest accepted text without running out of stack.
    const std::string deepest = "{{" + repeat("(", 10000) + "1" + repeat(")", 10000) + "}}";
    EXPECT_EQ(render("libFile", deepest, fileRecord(sampleTags())), "1");
    // Each level a function call: the deepest evaluation there is.
    const std::string deepestCalls =
        "{{" + repeat("(and ", 10000) + ".Album" + repeat(")", 10000) + "}}";
    EXPECT_EQ(render("libFile", deepestCalls, fileRecord(sampleTags())), "B");
    // One level more than allowed; the "parse:" prefix shows that it is refused before anything is
    // evaluated.
    const std::string tooDeep = "{{" + repeat("(", 10001) + "1" + repeat(")", 10001) + "}}";
    EXPECT_EQ(render("libFile", tooDeep, fileRecord(sampleTags())),
              "parse: template: libFile:1: max expression depth exceeded");
}

TEST(TemplateLimits, StructuresCountTowardsExpressionDepth) {
    // 9999 nested with actions and one pair of parentheses make exactly 10000 levels, so
    // structures and expressions share one count. Each with sets dot to 1, which is the value
    // printed at the centre.
    const std::string deepest = repeat("{{with 1}}", 9999) + "{{(.)}}" + repeat("{{end}}", 9999);
    EXPECT_EQ(render("libFile", deepest, fileRecord(sampleTags())), "1");
    const std::string tooDeep = repeat("{{if 1}}", 10001) + repeat("{{end}}", 10001);
    EXPECT_EQ(render("libFile", tooDeep, fileRecord(sampleTags())),
              "parse: template: libFile:1: max expression depth exceeded");
}

// A chain of n templates, each invoking the next: n nested invocations.
std::string invocationChain(int n) {
    // For n = 3 the text defines t0, which invokes t1, then t1, which invokes t2, and t2, which
    // prints "end"; the last action starts t0. n must be at least 1, because with 0 no t0 would be
    // defined.
    std::string text;
    // Stops one short of n, since the last template has nothing to invoke and is added after the
    // loop.
    for (int i = 0; i + 1 < n; ++i) {
        text += "{{define \"t" + std::to_string(i) + "\"}}{{template \"t" + std::to_string(i + 1) +
                "\"}}{{end}}";
    }
    text += "{{define \"t" + std::to_string(n - 1) + "\"}}end{{end}}{{template \"t0\"}}";
    return text;
}

// With n = 100000 the templates t0 to t99999 run inside one another, which is just allowed. One
// more makes t99999 invoke t100000, and that invocation is the one named in the error.
TEST(TemplateLimits, TemplateDepth) {
    EXPECT_EQ(render("libFile", invocationChain(100000), fileRecord(sampleTags())), "end");
    const std::string tooDeep =
        render("libFile", invocationChain(100001), fileRecord(sampleTags()));
    // Only the end of the message is compared, because the position before it depends on the
    // length of the generated text. The full message is printed if the check fails.
    EXPECT_TRUE(tooDeep.ends_with(
        ": executing \"t99999\" at <{{template \"t100000\"}}>: exceeded maximum template depth "
        "(100000)"))
        << tooDeep;
    // Endless recursion stops at the same depth.
    const std::string text =
        "{{define \"r\"}}{{if .}}{{template \"r\" .}}{{end}}{{end}}{{template \"r\" .}}";
    // The record passed on as dot is true each time, so the if never ends the recursion and the
    // depth limit has to. Column 33 is the quoted name inside the inner template action.
    EXPECT_EQ(render("libFile", text, fileRecord(sampleTags())),
              "exec: template: libFile:1:33: executing \"r\" at <{{template \"r\" .}}>: exceeded "
              "maximum template depth (100000)");
}

// Handling each comment by a nested call would use up the stack on this text. The final x shows
// that scanning got to the end.
TEST(TemplateLimits, LongSequencesDoNotNest) {
    // Only nesting is bounded: a million comments in a row are scanned one after the other.
    EXPECT_EQ(render("libFile", repeat("{{/* c */}}", 1000000) + "x", fileRecord(sampleTags())),
              "x");
}

// The first range has an empty body and writes nothing, so the steps of the loop must count as
// work by themselves. Its error points at the number being ranged over.
TEST(TemplateLimits, ExecutionWork) {
    // A range over a huge number or an output that keeps growing ends, with an error.
    EXPECT_EQ(
        render("libFile", "{{range 9223372036854775807}}{{end}}", fileRecord(sampleTags())),
        "exec: template: libFile:1:8: executing \"libFile\" at <9223372036854775807>: exceeded "
        "maximum execution work (67108864)");
    // Here the loop has a body, and the limit is reached while printing, so the error names {{.}}
    // instead of the range.
    EXPECT_EQ(render("libFile", "{{range 100000000}}{{.}}{{end}}", fileRecord(sampleTags())),
              "exec: template: libFile:1:21: executing \"libFile\" at <{{.}}>: exceeded maximum "
              "execution work (67108864)");
}

}  // namespace
}  // namespace shelver::templates
