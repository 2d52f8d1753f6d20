/*
 * Parses small templates, runs them on records and compares the complete output or error message,
 * so the wording and positions of errors are fixed here along with the results. Most checks go
 * through one helper that parses, executes and folds both kinds of failure into the returned
 * string. The error tables call the two stages directly, because they must show which stage
 * rejects a text and what a failed run does to its output. The last group probes three limits:
 * expression depth 10000, template depth 100000 and execution work 67108864. Tests share no state;
 * each builds its own data.
 */
#include "templates/template.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "templates/records.h"

namespace shelver::templates {
namespace {

using testing::fileRecord;
using testing::FileTags;
using testing::pathRecord;
using testing::sampleTags;

// The output, or the message of the parse or execution error.
std::string render(std::string_view name, std::string_view text, const Value& data) {
    // The prefix tells which stage refused the text: "parse: " means that nothing was run, "exec:
    // " that the text was accepted but failed on this data. The name given here comes back at the
    // start of the error message, so expected strings depend on it.
    Result<Template> t = parseTemplate(name, text);
    if (!t) return "parse: " + t.error().message;
    std::string out;
    // Dereferencing t is valid because a failed parse has already returned. On failure the content
    // of out is dropped in favour of the message, so this helper can't show whether a failed run
    // left partial output; the Execution test checks that.
    Status s = executeTemplate(*t, data, out);
    if (!s) return "exec: " + s.error().message;
    return out;
}

// The file record has eleven fields and the path record four, so each text is run on both. The
// results agree where a text uses shared fields and differ for {{.}} and {{$}}, which print the
// whole record. The empty composer still takes its place in the file record, hence the two blanks
// between A and Rock.
TEST(TemplateOutput, OnBothRecords) {
    struct Case {
        std::string_view text;
        std::string_view file;  // output on the file record
        std::string_view path;  // output on the path record
    };
    // In {{-3}} the minus touches the digit and is a sign, so the blank before it stays, while {{-
    // -3 -}} removes the blanks on both sides: "a -3-3b". With a break under {{if .}}, 0 is
    // printed and counts as false, then 1 is printed and ends the loop: "01". Inside an if, $x :=
    // 2 makes a second variable that ends with the if, so the outer 1 is printed after it; $x = 2
    // changes the outer one. A blank definition of "b" gives way to one with content, whichever
    // comes first.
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
    // The cases share the same two checks, so SCOPED_TRACE adds the template text to a failure to
    // tell which one broke. EXPECT_EQ lets the loop go on, and one run reports the other failing
    // cases too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The first argument also names the top template. A case that defines a template of this
        // name beside other content would be a duplicate definition, so the table uses short names
        // such as "t" and "b".
        EXPECT_EQ(render("libFile", c.text, fileRecord(sampleTags())), c.file);
        EXPECT_EQ(render("libPath", c.text, pathRecord(sampleTags())), c.path);
    }
}

// Uses hand-built values, since the two library records are flat and can't show a record inside a
// record or a field that holds nil.
TEST(TemplateOutput, PlainFieldsOnAnyData) {
    // The order of this list is visible: the record prints as "{in 3}", and an unknown field is
    // reported with "(fields: Name, Count)". Swapping the entries would change both strings.
    const auto inner = std::make_shared<const Record>(
        Record{"Inner", {{"Name", Value{std::string("in")}}, {"Count", Value{int64_t{3}}}}});
    // None is a field that exists and holds Nil, which is not the same as a field the record
    // lacks. Going on through nil gives nil again, so .None.A.B prints <no value>, whereas
    // .Inner.Nope is an error.
    const Value nested{std::make_shared<const Record>(
        Record{"Outer", {{"Inner", Value{inner}}, {"None", Value{Nil{}}}}})};
    struct Case {
        std::string_view text;
        Value data;
        std::string_view want;
    };
    // The wording depends on the value at which the chain stops: a record lists its fields, a
    // number or text names its type, and an int64_t is called "int". The column is that of the
    // start of the chain, not of the failing link: in x{{.Inner.Count.A}} it is 3, where .Inner
    // begins, counted from 0.
    const Case cases[] = {
        {"{{.Inner.Name}}-{{.Inner.Count}}", nested, "in-3"},
        {"{{.Inner}}", nested, "{in 3}"},
        // Fields of nothing are nothing, however deep.
        {"[{{.None}}][{{.None.A.B}}]", nested, "[<no value>][<no value>]"},
        {"a{{.A.B}}b", Value{Nil{}}, "a<no value>b"},
        {"{{.Inner.Nope}}", nested,
         "exec: t: template: line 1, column 2: at <.Inner.Nope>: can't evaluate field Nope "
         "(fields: Name, Count)"},
        {"x{{.Inner.Count.A}}", nested,
         "exec: t: template: line 1, column 3: at <.Inner.Count.A>: can't evaluate field A in "
         "type int"},
        {"{{.A}}", Value{std::string("s")},
         "exec: t: template: line 1, column 2: at <.A>: can't evaluate field A in type string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(render("t", c.text, c.data), c.want);
    }
}

// A number without a value in default tags prints as 0, not as <no value>, so a template can't
// tell a missing track or year from a real zero by its output. In a condition such a zero is
// false.
TEST(TemplateOutput, AbsentNumbersPrintZero) {
    EXPECT_EQ(render("libFile", "{{.Track}} {{.Year}}", fileRecord({})), "0 0");
}

// The blanks around the definition are dropped, so the result is "X" without the leading blank or
// the newline. With any other text outside, the same definition is an error: the Parse table has
// "y" after it and expects "multiple definition".
TEST(TemplateOutput, TopTemplateMayBeGivenByDefine) {
    // A text of only blanks and definitions takes its body from the definition of its name.
    EXPECT_EQ(render("libFile", " {{define \"libFile\"}}X{{end}}\n", fileRecord(sampleTags())),
              "X");
}

// These texts must be refused before any data is seen. Parse messages carry a line but no column,
// unlike those of execution.
TEST(TemplateErrors, Parse) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    const Case cases[] = {
        {"{{.Album", "libFile: template: line 1: unclosed action"},
        {"a\nb\n{{.Album\n", "libFile: template: line 4: unclosed action started at line 3"},
        {"x\n{{.Album \"a\n", "libFile: template: line 2: unterminated quoted string"},
        {"{{foo .Album}}", "libFile: template: line 1: function \"foo\" not defined"},
        {"line\n{{if .Album}}\n{{foo}}{{end}}",
         "libFile: template: line 3: function \"foo\" not defined"},
        {"{{$x}}", "libFile: template: line 1: undefined variable \"$x\""},
        {"{{$x = 1}}", "libFile: template: line 1: undefined variable \"$x\""},
        {"{{with $x := 1}}{{end}}{{$x}}", "libFile: template: line 1: undefined variable \"$x\""},
        {"{{$x := 1}}{{define \"t\"}}{{$x}}{{end}}",
         "libFile: template: line 1: undefined variable \"$x\""},
        {"{{/* note", "libFile: template: line 1: unclosed comment"},
        {"{{/* note */ }}", "libFile: template: line 1: comment ends before closing delimiter"},
        {"{{\"abc}}", "libFile: template: line 1: unterminated quoted string"},
        {"{{`abc}}", "libFile: template: line 1: unterminated raw quoted string"},
        {"{{'a}}", "libFile: template: line 1: unterminated character constant"},
        {"{{)}}", "libFile: template: line 1: unexpected right paren"},
        {"{{(.Album}}", "libFile: template: line 1: unclosed left paren"},
        {"{{$x := 1}}{{$x : 1}}", "libFile: template: line 1: expected :="},
        {"{{3x}}", "libFile: template: line 1: bad number syntax: \"3x\""},
        {"{{0x}}", "libFile: template: line 1: illegal number syntax: \"0x\""},
        {"{{1i}}", "libFile: template: line 1: illegal number syntax: \"1i\""},
        {"{{99999999999999999999}}",
         "libFile: template: line 1: integer overflow: 99999999999999999999"},
        {"{{1e400}}", "libFile: template: line 1: illegal number syntax: \"1e400\""},
        {"{{'ab'}}", "libFile: template: line 1: malformed character constant: 'ab'"},
        {"{{\"\\q\"}}", "libFile: template: line 1: invalid syntax"},
        {"{{\x7f}}", "libFile: template: line 1: unrecognized character in action: U+007F"},
        {"{{.Album\x01}}", "libFile: template: line 1: bad character U+0001"},
        {"{{#}}", "libFile: template: line 1: unexpected \"#\" in command"},
        {"{{.Album 1 ,}}", "libFile: template: line 1: unexpected \",\" in operand"},
        {"{{if .Album}}a{{else}}b{{else}}c{{end}}",
         "libFile: template: line 1: expected end; found {{else}}"},
        {"{{if .Album}}", "libFile: template: line 1: unexpected EOF"},
        {"x\n{{end}}", "libFile: template: line 2: unexpected {{end}}"},
        {"{{else}}", "libFile: template: line 1: unexpected {{else}}"},
        {"{{}}", "libFile: template: line 1: missing value for command"},
        {"{{if}}{{end}}", "libFile: template: line 1: missing value for if"},
        {"{{.Album | 3}}", "libFile: template: line 1: non executable command in pipeline stage 2"},
        {"{{\"x\".Album}}", "libFile: template: line 1: unexpected . after term \"\\\"x\\\"\""},
        {"{{template .Album}}",
         "libFile: template: line 1: unexpected \".Album\" in template clause"},
        {"{{template \"a very long name\" | }}",
         "libFile: template: line 1: unexpected \"|\" in template clause"},
        {"{{if 1}}{{define \"a\"}}{{end}}{{end}}",
         "libFile: template: line 1: unexpected <define> in command"},
        {"{{define \"a\"}}x{{else}}{{end}}",
         "libFile: template: line 1: unexpected {{else}} in define clause"},
        {"{{define \"a\"}}x{{end}}\n{{define \"a\"}}y{{end}}",
         "libFile: template: line 2: multiple definition of template \"a\""},
        {"{{define \"libFile\"}}x{{end}}y\n",
         "libFile: template: line 2: multiple definition of "
         "template \"libFile\""},
        {"{{break}}", "libFile: template: line 1: {{break}} outside {{range}}"},
        {"{{continue}}", "libFile: template: line 1: {{continue}} outside {{range}}"},
        {"{{range 3}}{{break 1}}{{end}}",
         "libFile: template: line 1: unexpected \"1\" in {{break}}"},
        {"{{range 3}}{{define \"a\"}}{{end}}{{end}}",
         "libFile: template: line 1: unexpected <define> in command"},
        {"{{range 3}}{{block \"a\" .}}{{break}}{{end}}{{end}}",
         "libFile: template: line 1: {{break}} outside {{range}}"},
        {"{{range 3}}{{else}}{{break}}{{end}}",
         "libFile: template: line 1: {{break}} outside {{range}}"},
        {"{{$x, $y := 1}}", "libFile: template: line 1: too many declarations in command"},
        {"{{range $x, 1}}{{end}}",
         "libFile: template: line 1: range can only initialize variables"},
        {"{{range .Album}}{{else if 1}}{{end}}",
         "libFile: template: line 1: unexpected <if> in input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Result<Template> t = parseTemplate("libFile", c.text);
        // An assertion rather than an expectation, as the next line reads error(), which exists
        // only when parsing failed. It leaves the whole test, so the cases after a text that
        // wrongly parses are not run.
        ASSERT_FALSE(t);
        EXPECT_EQ(t.error().message, c.message);
    }
}

// These texts parse and must fail only when run. Some mistakes could be expected earlier but
// belong here: an undefined template name, a wrong argument count for and/or, and a use of nil as
// a command.
TEST(TemplateErrors, Execution) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // Lines count from 1 and columns from 0: in {{range .Album}} the operand is at offset 8, hence
    // "column 8". The integer 18446744073709551615 still parses and fails here, while the longer
    // 99999999999999999999 in the Parse table is refused at once. In the last case the parser
    // accepts $x in the else branch, because the declaration stands earlier in the same if, but
    // the branch that declares it is not executed.
    const Case cases[] = {
        // A message stays on one line, even where the template's text spans two.
        {"{{.Album}}\n{{`x\ny` 3}}",
         "libFile: template: line 2, column 2: at <`x\\ny`>: can't give argument to "
         "non-function `x\\ny`"},
        {"{{.album}}",
         "libFile: template: line 1, column 2: at <.album>: can't evaluate field album (fields: "
         "Title, Album, Artist, AlbumArtist, Composer, Genre, Year, Track, TrackCount, Disc, "
         "DiscCount)"},
        {"x {{.Album.Foo}}",
         "libFile: template: line 1, column 4: at <.Album.Foo>: can't evaluate field Foo in type "
         "string"},
        {"{{$.Year.Foo}}",
         "libFile: template: line 1, column 2: at <$.Year.Foo>: can't evaluate field Foo in type "
         "int"},
        {"{{(.Album).Foo}}",
         "libFile: template: line 1, column 2: at <(.Album).Foo>: can't evaluate field Foo in type "
         "string"},
        {"A\nB {{.Album}}\n  {{- .Nope}}",
         "libFile: template: line 3, column 6: at <.Nope>: can't evaluate field Nope (fields: "
         "Title, Album, Artist, AlbumArtist, Composer, Genre, Year, Track, TrackCount, Disc, "
         "DiscCount)"},
        {"{{define \"t\"}}\n{{.Nope}}{{end}}{{template \"t\" .}}",
         "libFile: template: line 2, column 2: in template \"t\" at <.Nope>: can't evaluate field "
         "Nope (fields: Title, Album, Artist, AlbumArtist, Composer, Genre, Year, Track, "
         "TrackCount, Disc, DiscCount)"},
        {"{{range .Album}}{{end}}",
         "libFile: template: line 1, column 8: at <.Album>: range can't iterate over B"},
        {"{{range .}}{{end}}",
         "libFile: template: line 1, column 8: at <.>: range can't iterate over {Intro B "
         "Art A  "
         "Rock 1999 5 12 1 2}"},
        {"{{range $i, $e := .Track}}{{end}}",
         "libFile: template: line 1, column 18: at <.Track>: can't use 5 to iterate over "
         "more "
         "than one variable"},
        {"{{template \"x\"}}",
         "libFile: template: line 1, column 11: at <{{template \"x\"}}>: template \"x\" "
         "not "
         "defined"},
        {"{{and}}",
         "libFile: template: line 1, column 2: at <and>: wrong number of args for and: "
         "want at "
         "least 1 got 0"},
        {"{{or .Composer (and)}}",
         "libFile: template: line 1, column 16: at <and>: wrong number of args for and: "
         "want at "
         "least 1 got 0"},
        {"{{1 2}}",
         "libFile: template: line 1, column 2: at <1>: can't give argument to non-function "
         "1"},
        {"{{$x := 1}}{{.Album | $x}}",
         "libFile: template: line 1, column 22: at <$x>: can't give argument to "
         "non-function $x"},
        {"{{nil}}", "libFile: template: line 1, column 2: at <nil>: nil is not a command"},
        {"{{.Album 1}}",
         "libFile: template: line 1, column 2: at <.Album>: Album has arguments but cannot "
         "be "
         "invoked as function"},
        {"{{18446744073709551615}}",
         "libFile: template: line 1, column 2: at <18446744073709551615>: "
         "18446744073709551615 "
         "overflows int"},
        {"{{if false}}{{$x := 1}}{{else}}{{$x}}{{end}}",
         "libFile: template: line 1, column 33: at <$x>: undefined variable: $x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Result<Template> t = parseTemplate("libFile", c.text);
        // A parse failure would mean that the error moved to the other stage, so it stops the test
        // and prints the message it got instead.
        ASSERT_TRUE(t) << t.error().message;
        std::string out = "kept";
        Status s = executeTemplate(*t, fileRecord(sampleTags()), out);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().message, c.message);
        EXPECT_EQ(out, "kept");  // nothing of a failed execution is left behind
    }
}

// Title is a field of the file record only. The path record refuses it with an error instead of
// printing <no value>, and the valid part before it, "A/", is not returned. Column 19 is 16
// characters of the first action, the slash and two braces.
TEST(TemplateErrors, PathRecordHasNoTitle) {
    EXPECT_EQ(render("libPath", "{{.AlbumArtist}}/{{.Title}}", pathRecord(sampleTags())),
              "exec: libPath: template: line 1, column 19: at <.Title>: can't evaluate field Title "
              "(fields: Album, AlbumArtist, Genre, Year)");
}

// Builds the nested and long texts of the limit tests. A count of zero or less gives an empty
// string.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out.append(s);
    return out;
}

// Checks both sides of the boundary: 10000 levels must parse and also evaluate, and one more must
// be refused by the parser. The closing parentheses have to match the count, or the text would
// fail for another reason.
TEST(TemplateLimits, ExpressionDepth) {
    const std::string deepest = "{{" + repeat("(", 10000) + "1" + repeat(")", 10000) + "}}";
    EXPECT_EQ(render("libFile", deepest, fileRecord(sampleTags())), "1");
    // Each level a function call: the deepest evaluation there is.
    const std::string deepestCalls =
        "{{" + repeat("(and ", 10000) + ".Album" + repeat(")", 10000) + "}}";
    // Each "and" has a single argument and returns it, so "B" passes unchanged through 10000
    // calls. This strains evaluation as well as parsing, where plain parentheses may not.
    EXPECT_EQ(render("libFile", deepestCalls, fileRecord(sampleTags())), "B");
    const std::string tooDeep = "{{" + repeat("(", 10001) + "1" + repeat(")", 10001) + "}}";
    EXPECT_EQ(render("libFile", tooDeep, fileRecord(sampleTags())),
              "parse: libFile: template: line 1: max expression depth exceeded");
}

// Structures and parentheses draw on one budget: 9999 open with blocks and one parenthesis make
// exactly 10000. Each with sets dot to 1, so the innermost {{(.)}} prints "1".
TEST(TemplateLimits, StructuresCountTowardsExpressionDepth) {
    const std::string deepest = repeat("{{with 1}}", 9999) + "{{(.)}}" + repeat("{{end}}", 9999);
    EXPECT_EQ(render("libFile", deepest, fileRecord(sampleTags())), "1");
    // With nothing inside them, 10001 nested ifs exceed the limit by themselves, so the structures
    // must be counted even without an expression below them.
    const std::string tooDeep = repeat("{{if 1}}", 10001) + repeat("{{end}}", 10001);
    EXPECT_EQ(render("libFile", tooDeep, fileRecord(sampleTags())),
              "parse: libFile: template: line 1: max expression depth exceeded");
}

// A chain of n templates, each invoking the next: n nested invocations.
std::string invocationChain(int n) {
    // For n = 3 the text defines t0 calling t1, t1 calling t2, and t2 printing "end"; the final
    // {{template "t0"}} starts the chain and makes the third invocation. Needs n of at least 1,
    // since the last definition is named after n - 1.
    std::string text;
    for (int i = 0; i + 1 < n; ++i) {
        text += "{{define \"t" + std::to_string(i) + "\"}}{{template \"t" + std::to_string(i + 1) +
                "\"}}{{end}}";
    }
    text += "{{define \"t" + std::to_string(n - 1) + "\"}}end{{end}}{{template \"t0\"}}";
    return text;
}

// The top template itself doesn't count: a chain of 100000 invocations still reaches "end", and
// the next one fails.
TEST(TemplateLimits, TemplateDepth) {
    EXPECT_EQ(render("libFile", invocationChain(100000), fileRecord(sampleTags())), "end");
    // With 100001 links the call from t99999 to t100000 is the one too many. Only the end of the
    // message is compared, because the column depends on the length of the definitions before it
    // on the same line.
    const std::string tooDeep =
        render("libFile", invocationChain(100001), fileRecord(sampleTags()));
    EXPECT_TRUE(tooDeep.ends_with(
        ": in template \"t99999\" at <{{template \"t100000\"}}>: exceeded maximum template depth "
        "(100000)"))
        << tooDeep;
    // Endless recursion stops at the same depth.
    const std::string text =
        "{{define \"r\"}}{{if .}}{{template \"r\" .}}{{end}}{{end}}{{template \"r\" .}}";
    // Dot is passed on unchanged and a record counts as true, so the condition can't end the
    // recursion. Column 33 is that of the quoted name inside the define, not of the outer call.
    EXPECT_EQ(render("libFile", text, fileRecord(sampleTags())),
              "exec: libFile: template: line 1, column 33: in template \"r\" at <{{template \"r\" "
              ".}}>: exceeded "
              "maximum template depth (100000)");
}

// A million is far above both depth limits, so a scanner that counted or nested one level per
// comment would fail here. Comments print nothing, which leaves "x".
TEST(TemplateLimits, LongSequencesDoNotNest) {
    // Only nesting is bounded: a million comments in a row are scanned one after the other.
    EXPECT_EQ(render("libFile", repeat("{{/* c */}}", 1000000) + "x", fileRecord(sampleTags())),
              "x");
}

// The work limit is 2^26 = 67108864. The first range has an empty body and writes nothing, so its
// iterations must count by themselves for the run to end.
TEST(TemplateLimits, ExecutionWork) {
    // A range over a huge number or an output that keeps growing ends, with an error.
    EXPECT_EQ(render("libFile", "{{range 9223372036854775807}}{{end}}", fileRecord(sampleTags())),
              "exec: libFile: template: line 1, column 8: at <9223372036854775807>: exceeded "
              "maximum execution work (67108864)");
    // Here the body uses up the budget too, and the error names {{.}} instead of the range
    // operand. The position shows which step crossed the limit.
    EXPECT_EQ(render("libFile", "{{range 100000000}}{{.}}{{end}}", fileRecord(sampleTags())),
              "exec: libFile: template: line 1, column 21: at <{{.}}>: exceeded maximum "
              "execution work (67108864)");
    // Each value is weighed as it is copied and as it is written.
    FileTags tags = sampleTags();
    // A title of 2^24 bytes costs 2^24 for the copy and 2^24 for the write, 2^25 in total and half
    // the limit, so printing it once succeeds.
    tags.Title.assign(std::size_t{1} << 24, 't');
    EXPECT_EQ(render("libFile", "{{.Title}}", fileRecord(tags)).size(), std::size_t{1} << 24);
    // Printing it twice costs four times 2^24, which is already 2^26, and any further unit of work
    // goes over. The second action, at column 12, is blamed.
    EXPECT_EQ(render("libFile", "{{.Title}}{{.Title}}", fileRecord(tags)),
              "exec: libFile: template: line 1, column 12: at <{{.Title}}>: exceeded maximum "
              "execution work (67108864)");
    // Text is weighed too, with no field after it.
    const std::string longText(std::size_t{1} << 26, 'x');
    // The text alone has the size of the whole budget, with and without a field before it. Only
    // the end of the message is checked, so the position and the quoted text don't matter.
    for (const std::string& text : {longText, "{{.Title}}" + longText}) {
        EXPECT_TRUE(render("libFile", text, fileRecord(sampleTags()))
                        .ends_with("exceeded maximum execution work (67108864)"));
    }
}

}  // namespace
}  // namespace shelver::templates
