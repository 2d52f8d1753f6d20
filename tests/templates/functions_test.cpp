/*
 * Runs the template functions directly, without a template around them. Each table row names a
 * function, its arguments in call order and the outcome; expectCalls looks the name up, makes the
 * call and compares either the value or the whole error message. A wrong argument count gives a
 * bare message, while a call that fails on its arguments' kinds or values gets "error calling" and
 * the function's name in front. No state passes between rows.
 */
#include "templates/functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shelver::templates {
namespace {

using Values = std::vector<Value>;

// Reads up to the first zero byte, so a text that holds one has to be built from a std::string
// with its length.
Value text(const char* s) {
    return std::string(s);
}
// The parameter turns int literals into int64_t, the integer kind of Value, which shows as "int"
// in messages.
Value num(int64_t n) {
    return n;
}

RecordPtr record() {
    auto r = std::make_shared<Record>();
    r->typeName = "LibTemplateFile";
    r->fields = {{"Title", std::string("Intro")}, {"Track", int64_t{5}}};
    return r;
}

// Either the value a call yields or its whole error message.
struct Outcome {
    // Decides which outcome is expected: with no value the call must fail, and error is then
    // compared.
    std::optional<Value> value;
    std::string error;
};
Outcome ok(Value v) {
    return {std::move(v), ""};
}
Outcome err(std::string message) {
    return {std::nullopt, std::move(message)};
}

struct CallCase {
    const char* name;
    Values args;
    Outcome want;
};

// A failed ASSERT leaves this function, so the rows after it are not run, whereas a failed EXPECT
// goes on to the next row.
void expectCalls(std::span<const CallCase> cases) {
    for (const CallCase& c : cases) {
        // The label gives kinds along with texts, since 1999 and "1999" print alike: eq on the two
        // is labelled "eq int:1999 string:1999".
        std::string label = c.name;
        for (const Value& a : c.args) {
            label.push_back(' ');
            label.append(typeName(a));
            label.push_back(':');
            appendDefault(label, a);
        }
        SCOPED_TRACE(label);
        const std::optional<Builtin> f = findBuiltin(c.name);
        ASSERT_TRUE(f.has_value());
        const Result<Value> got = callBuiltin(*f, c.args);
        if (c.want.value) {
            ASSERT_TRUE(got.has_value()) << got.error().message;
            // Values are compared by kind and then by default text. The text alone would take the
            // number 0 for the text "0".
            EXPECT_EQ(typeName(*got), typeName(*c.want.value));
            EXPECT_EQ(defaultText(*got), defaultText(*c.want.value));
        } else {
            ASSERT_FALSE(got.has_value()) << defaultText(*got);
            EXPECT_EQ(got.error().message, c.want.error);
        }
    }
}

TEST(Builtins, LookUpExactlyTheNineteenNames) {
    const char* names[] = {"and",   "call",   "eq",      "ge",    "gt",      "html", "index",
                           "js",    "le",     "len",     "lt",    "ne",      "not",  "or",
                           "print", "printf", "println", "slice", "urlquery"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::optional<Builtin> f = findBuiltin(name);
        ASSERT_TRUE(f.has_value());
        // The way back from the value must give the same name, so two names sharing one value
        // would show.
        EXPECT_EQ(builtinName(*f), name);
    }
    for (const char* name : {"", "foo", "Len", "printf ", "Print", "true", "nil"}) {
        EXPECT_FALSE(findBuiltin(name).has_value()) << name;
    }
}

TEST(Builtins, RejectWrongArgumentCounts) {
    // Functions with a fixed count say "want 1" or "want 2", the others "want at least 1". One
    // argument is enough for eq's count; it then fails for want of something to compare, as the
    // comparison table shows.
    const CallCase cases[] = {
        {"not", {}, err("wrong number of args for not: want 1 got 0")},
        {"not", {num(1), num(2)}, err("wrong number of args for not: want 1 got 2")},
        {"len", {}, err("wrong number of args for len: want 1 got 0")},
        {"ne", {num(1)}, err("wrong number of args for ne: want 2 got 1")},
        {"lt", {num(1), num(2), num(3)}, err("wrong number of args for lt: want 2 got 3")},
        {"ge", {}, err("wrong number of args for ge: want 2 got 0")},
        {"eq", {}, err("wrong number of args for eq: want at least 1 got 0")},
        {"index", {}, err("wrong number of args for index: want at least 1 got 0")},
        {"slice", {}, err("wrong number of args for slice: want at least 1 got 0")},
        {"printf", {}, err("wrong number of args for printf: want at least 1 got 0")},
        {"call", {}, err("wrong number of args for call: want at least 1 got 0")},
        {"and", {}, err("wrong number of args for and: want at least 1 got 0")},
        {"or", {}, err("wrong number of args for or: want at least 1 got 0")},
    };
    expectCalls(cases);
}

TEST(Builtins, LogicReturnsTheDecidingValue) {
    // and returns its first empty argument, or the last if none is empty; or returns its first
    // non-empty one, or else the last. The argument comes back unchanged and not as a bool: and of
    // 0 and "x" is the number 0. Zero, nil, false and the empty text count as empty, while -1 and
    // a record do not.
    const CallCase cases[] = {
        {"and", {text("A"), text("Rock")}, ok(text("Rock"))},
        {"and", {text(""), text("Rock")}, ok(text(""))},
        {"and", {num(0), text("x")}, ok(num(0))},
        {"and", {num(3)}, ok(num(3))},
        {"or", {text(""), text("Misc")}, ok(text("Misc"))},
        {"or", {text("Jazz"), text("Misc")}, ok(text("Jazz"))},
        {"or", {text(""), num(0)}, ok(num(0))},
        {"not", {text("")}, ok(true)},
        {"not", {num(0)}, ok(true)},
        {"not", {Nil{}}, ok(true)},
        {"not", {0.0}, ok(true)},
        {"not", {false}, ok(true)},
        {"not", {text("x")}, ok(false)},
        {"not", {num(-1)}, ok(false)},
        {"not", {Value{record()}}, ok(false)},
    };
    expectCalls(cases);
}

TEST(Builtins, CompareBasicValues) {
    // eq compares the first argument with the others in turn and stops at a match: in 1, 1, "x"
    // the text is not reached, while 1, 2, "x" gets to it and fails. Kinds are not converted, so 1
    // and 1.0 are incompatible. Nil may be tested for equality but, like bools and records, has no
    // order. Texts compare as unsigned bytes: "é" starts with 0xC3 and sorts after "z", 0x7A.
    const CallCase cases[] = {
        {"eq", {text("Rock"), text("Rock")}, ok(true)},
        {"eq", {text("Rock"), text("rock")}, ok(false)},
        {"eq", {num(2), num(1), num(3), num(2)}, ok(true)},
        {"eq", {num(2), num(1), num(3)}, ok(false)},
        {"eq", {true, true}, ok(true)},
        {"eq", {1.5, 1.5}, ok(true)},
        {"eq", {Nil{}, Nil{}}, ok(true)},
        {"eq", {Nil{}, text("")}, ok(false)},
        {"eq", {num(1), num(1), text("x")}, ok(true)},  // stops at the first match
        {"eq", {num(1)}, err("error calling eq: missing argument for comparison")},
        {"eq",
         {num(1999), text("1999")},
         err("error calling eq: incompatible types for comparison")},
        {"eq",
         {num(1), num(2), text("x")},
         err("error calling eq: incompatible types for comparison")},
        {"eq", {num(1), 1.0}, err("error calling eq: incompatible types for comparison")},
        {"eq", {true, num(1)}, err("error calling eq: incompatible types for comparison")},
        {"eq",
         {Value{record()}, Value{record()}},
         err("error calling eq: invalid type for comparison")},
        {"ne", {text("a"), text("b")}, ok(true)},
        {"ne", {num(4), num(4)}, ok(false)},
        {"ne", {false, true}, ok(true)},
        {"ne", {num(4), text("4")}, err("error calling ne: incompatible types for comparison")},
        {"lt", {num(1), num(2)}, ok(true)},
        {"lt", {num(2), num(2)}, ok(false)},
        {"lt", {num(-3), num(2)}, ok(true)},
        {"lt", {text("B"), text("a")}, ok(true)},  // byte order
        {"lt", {text("\xc3\xa9"), text("z")}, ok(false)},
        {"lt", {text("ab"), text("abc")}, ok(true)},
        {"lt", {1.5, 2.5}, ok(true)},
        {"le", {num(2), num(2)}, ok(true)},
        {"le", {num(3), num(2)}, ok(false)},
        {"gt", {num(2), num(1)}, ok(true)},
        {"gt", {num(1), num(1)}, ok(false)},
        {"ge", {num(1), num(1)}, ok(true)},
        {"ge", {text("a"), text("b")}, ok(false)},
        {"lt", {num(1), text("2")}, err("error calling lt: incompatible types for comparison")},
        {"gt", {text("2"), num(1)}, err("error calling gt: incompatible types for comparison")},
        {"le", {num(1), 2.0}, err("error calling le: incompatible types for comparison")},
        {"lt", {true, false}, err("error calling lt: invalid type for comparison")},
        {"ge", {true, true}, err("error calling ge: invalid type for comparison")},
        {"lt", {Nil{}, num(1)}, err("error calling lt: invalid type for comparison")},
        {"gt", {Value{record()}, num(1)}, err("error calling gt: invalid type for comparison")},
    };
    expectCalls(cases);
}

TEST(Builtins, LenIndexAndSliceCountBytes) {
    // Positions are bytes, so "é" has length 2 and its index 1 gives 0xA9, unsigned. An index must
    // lie below the length, but a slice bound may equal it: slice of "Blue" from 4 is empty, while
    // index 4 of "ABBA" fails. A slice can cut a character in two, leaving the lone byte 0xC3.
    // Without indexes both functions return the text itself. The first index into a text yields a
    // number, so a second one has nothing to index.
    const CallCase cases[] = {
        {"len", {text("")}, ok(num(0))},
        {"len", {text("Blue")}, ok(num(4))},
        {"len", {text("\xc3\xa9")}, ok(num(2))},
        {"len", {num(3)}, err("error calling len: len of type int")},
        {"len", {Nil{}}, err("error calling len: len of nil")},
        {"len", {Value{record()}}, err("error calling len: len of type LibTemplateFile")},
        {"index", {text("ABBA"), num(0)}, ok(num(65))},
        {"index", {text("ABBA"), num(3)}, ok(num(65))},
        {"index", {text("\xc3\xa9"), num(1)}, ok(num(0xA9))},
        {"index", {text("x")}, ok(text("x"))},
        {"index", {text("ABBA"), num(4)}, err("error calling index: index out of range: 4")},
        {"index", {text("ABBA"), num(-1)}, err("error calling index: index out of range: -1")},
        {"index", {text(""), num(0)}, err("error calling index: index out of range: 0")},
        {"index",
         {text("AB"), num(0), num(0)},
         err("error calling index: can't index item of type int")},
        {"index", {num(5), num(0)}, err("error calling index: can't index item of type int")},
        {"index", {Nil{}, num(0)}, err("error calling index: index of untyped nil")},
        {"index",
         {text("AB"), text("0")},
         err("error calling index: cannot index slice/array with type string")},
        {"index",
         {text("AB"), Nil{}},
         err("error calling index: cannot index slice/array with nil")},
        {"slice", {text("Blue"), num(1)}, ok(text("lue"))},
        {"slice", {text("Blue"), num(1), num(3)}, ok(text("lu"))},
        {"slice", {text("Blue"), num(4)}, ok(text(""))},
        {"slice", {text("Blue"), num(2), num(2)}, ok(text(""))},
        {"slice", {text("Blue")}, ok(text("Blue"))},
        {"slice", {text("\xc3\xa9t\xc3\xa9"), num(0), num(1)}, ok(text("\xc3"))},
        {"slice", {text(""), num(0), num(1)}, err("error calling slice: index out of range: 1")},
        {"slice", {text("Blue"), num(5)}, err("error calling slice: index out of range: 5")},
        {"slice", {text("Blue"), num(-1)}, err("error calling slice: index out of range: -1")},
        {"slice",
         {text("Blue"), num(3), num(1)},
         err("error calling slice: invalid slice index: 3 > 1")},
        {"slice",
         {text("Blue"), num(0), num(1), num(2)},
         err("error calling slice: cannot 3-index slice a string")},
        {"slice",
         {text("Blue"), num(0), num(1), num(2), num(3)},
         err("error calling slice: too many slice indexes: 4")},
        {"slice", {num(10), num(1)}, err("error calling slice: can't slice item of type int")},
        {"slice", {Nil{}}, err("error calling slice: slice of untyped nil")},
        {"slice",
         {text("Blue"), 1.0},
         err("error calling slice: cannot index slice/array with type float64")},
    };
    expectCalls(cases);
}

TEST(Builtins, PrintFunctions) {
    // A verb that does not fit its argument is no error: printf succeeds and the marker is in the
    // text. A first argument that is not a text does make the call fail. print puts its one space
    // between 1 and 2, the only neighbours that are both not texts.
    const CallCase cases[] = {
        {"print", {}, ok(text(""))},
        {"print", {text("a"), num(1), num(2), text("b")}, ok(text("a1 2b"))},
        {"print", {Value{record()}}, ok(text("{Intro 5}"))},
        {"println", {text("a"), num(1)}, ok(text("a 1\n"))},
        {"printf", {text("%02d %s"), num(5), text("Intro")}, ok(text("05 Intro"))},
        {"printf", {text("plain")}, ok(text("plain"))},
        {"printf", {text("%d"), text("x")}, ok(text("%!d(string=x)"))},
        {"printf",
         {num(3)},
         err("error calling printf: wrong type for value; expected string; got int")},
        {"call", {Nil{}}, err("error calling call: call of nil")},
        {"call", {text("len"), text("x")}, err("error calling call: non-function of type string")},
    };
    expectCalls(cases);
}

TEST(Builtins, EscapeForHtmlJsAndUrls) {
    // The length 3 keeps the zero byte and the b behind it; without it the text would end after
    // the a.
    const std::string nul("a\0b", 3);
    const CallCase cases[] = {
        {"html", {text("Tom & Jerry")}, ok(text("Tom &amp; Jerry"))},
        {"html",
         {text("<a href='x'>\"</a>")},
         ok(text("&lt;a href=&#39;x&#39;&gt;&#34;&lt;/a&gt;"))},
        {"html",
         {Value{nul}},
         ok(text("a\xef\xbf\xbd"
                 "b"))},
        {"html", {text("\xc3\xa9\xff")}, ok(text("\xc3\xa9\xff"))},
        {"html", {num(1), num(2)}, ok(text("1 2"))},
        {"html", {}, ok(text(""))},
        {"js", {text("It's \"x\" \\ y")}, ok(text("It\\'s \\\"x\\\" \\\\ y"))},
        {"js", {text("<a>&b=c")}, ok(text("\\u003Ca\\u003E\\u0026b\\u003Dc"))},
        {"js", {text("\n\t\x1f\x7f")}, ok(text("\\u000A\\u0009\\u001F\x7f"))},
        {"js", {text("\xc3\xa9 \xc2\x85")}, ok(text("\xc3\xa9 \\u0085"))},
        {"js", {text("a\xff")}, ok(text("a\\uFFFD"))},
        {"js", {text("x"), num(1)}, ok(text("x1"))},
        {"urlquery", {text("AC/DC & Friends")}, ok(text("AC%2FDC+%26+Friends"))},
        {"urlquery", {text("a-b_c.d~e")}, ok(text("a-b_c.d~e"))},
        {"urlquery", {text("\xc3\xa9?=%+")}, ok(text("%C3%A9%3F%3D%25%2B"))},
        {"urlquery", {num(1), num(2)}, ok(text("1+2"))},
    };
    expectCalls(cases);
}

// Needs the Unicode tables: U+E0001 is a format character (Cf), which does not print.
TEST(Builtins, JsEscapesNonAsciiCharactersThatDoNotPrint) {
    const CallCase cases[] = {
        {"js", {text("\xf3\xa0\x80\x81")}, ok(text("\\uE0001"))},
        {"js", {text("\xe2\x80\x8b")}, ok(text("\\u200B"))},
    };
    expectCalls(cases);
}

}  // namespace
}  // namespace shelver::templates
