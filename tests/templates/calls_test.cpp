// How actions call the predefined functions: arguments, the piped value, and the
// frame around a function's error. The functions themselves are tested on their own.
#include <gtest/gtest.h>

#include <string>

#include "templates/functions.h"
#include "templates/records.h"
#include "templates/template.h"

namespace shelver::templates {
namespace {

using testing::fileRecord;
using testing::pathRecord;
using testing::sampleTags;

// A build may hold the engine before the functions; their placeholder fails every call.
bool functionsBuilt() {
    // Negating a bool is a valid call, so an error here means that the placeholder answered.
    const Value arg{true};
    return callBuiltin(Builtin::kNot, std::span<const Value>(&arg, 1)).has_value();
}

std::string render(std::string_view text, const Value& data) {
    Result<Template> t = parseTemplate("libFile", text);
    if (!t) return "parse: " + t.error().message;
    std::string out;
    Status s = executeTemplate(*t, data, out);
    if (!s) return "exec: " + s.error().message;
    return out;
}

class FunctionCalls : public ::testing::Test {
  protected:
    // GTEST_SKIP in SetUp keeps the test body from running, so a build without the functions
    // reports skipped tests, not failures.
    void SetUp() override {
        if (!functionsBuilt()) GTEST_SKIP() << "the template functions are not built in";
    }
};

TEST_F(FunctionCalls, UsualTemplates) {
    constexpr std::string_view kFile =
        "{{if gt .DiscCount 1}}{{.Disc}}-{{end}}{{printf \"%02d\" .Track}} {{.Title}}";
    testing::FileTags tags = sampleTags();
    EXPECT_EQ(render(kFile, fileRecord(tags)), "1-05 Intro");
    // gt is strict: a disc count of 1, like the 0 below, drops the disc prefix, while the sample's
    // own count gives "1-05".
    tags.DiscCount = 1;
    EXPECT_EQ(render(kFile, fileRecord(tags)), "05 Intro");
    tags.DiscCount = 0;
    tags.Track = 12;
    EXPECT_EQ(render(kFile, fileRecord(tags)), "12 Intro");
    EXPECT_EQ(render("{{.AlbumArtist}}/{{.Album}} ({{.Year}})", pathRecord(sampleTags())),
              "A/B (1999)");
}

TEST_F(FunctionCalls, PipedValueComesLast) {
    struct Case {
        std::string_view text;
        std::string_view want;
    };
    // The piped value is added after the written arguments: .Track | printf "%d-%d" .Disc calls
    // printf with the format, 1 and 5. In a longer pipe each result moves on the same way, so
    // "Rock" and "B" join to "RockB", whose len is 5. index yields a byte as a number, 66 for 'B'.
    const Case cases[] = {
        {"{{.Album | len}}", "1"},
        {"{{.Track | printf \"%d-%d\" .Disc}}", "1-5"},
        {"{{.Genre | eq \"Rock\"}} {{\"Pop\" | eq .Genre}}", "true false"},
        {"{{.Album | printf \"%s%s\" .Genre | len}}", "5"},
        {"{{printf \"%s\" (print .Year) | len}}", "4"},
        {"{{if not .Composer}}none{{end}}", "none"},
        {"{{with $n := len .Title}}{{$n}}{{end}}", "5"},
        {"{{index .Album 0}}", "66"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(render(c.text, fileRecord(sampleTags())), c.want);
    }
}

TEST_F(FunctionCalls, ErrorsNameTheCall) {
    testing::FileTags tags = sampleTags();
    tags.Album.clear();
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    const Case cases[] = {
        // A failing call is shown as its whole command.
        {"{{slice .Album 0 1}}",
         "exec: libFile: template: line 1, column 2: at <slice .Album 0 1>: error calling "
         "slice: index out of range: 1"},
        {"x\n{{.Year | slice .Album 0}}",
         "exec: libFile: template: line 2, column 10: at <slice .Album 0>: error calling "
         "slice: "
         "index out of range: 1999"},
        // A call of the wrong shape is shown as the function's name.
        {"{{len}}",
         "exec: libFile: template: line 1, column 2: at <len>: wrong number of args for "
         "len: "
         "want 1 got 0"},
        {"{{print 1 len}}",
         "exec: libFile: template: line 1, column 10: at <len>: wrong number of args for "
         "len: "
         "want 1 got 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(render(c.text, fileRecord(tags)), c.message);
    }
}

}  // namespace
}  // namespace shelver::templates
