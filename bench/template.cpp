// Parse and execution time of the usual path and file templates, done anew per file.
#include "templates/template.h"

#include <benchmark/benchmark.h>

#include <string>

#include "templates/records.h"

namespace {

using shelver::templates::executeTemplate;
using shelver::templates::parseTemplate;
using shelver::templates::Value;
namespace testing = shelver::templates::testing;

constexpr std::string_view kPathTemplate = "{{.AlbumArtist}}/{{.Album}} ({{.Year}})";
// The disc prefix appears only for sets of several discs. Disc 2 of 2 with track 5 gives "2-05 "
// before the title; with a DiscCount of 1 the same track gives "05 ".
constexpr std::string_view kFileTemplate =
    "{{if gt .DiscCount 1}}{{.Disc}}-{{end}}{{printf \"%02d\" .Track}} {{.Title}}";
// The file template without function calls, for a build whose functions are missing.
constexpr std::string_view kPlainFileTemplate =
    "{{if .DiscCount}}{{.Disc}}-{{end}}{{.Track}} {{.Title}}";

// Parses and executes on each iteration, so the time covers both. The record is built by the
// caller beforehand and isn't timed.
void parseAndExecute(benchmark::State& state, std::string_view name, std::string_view text,
                     const Value& record) {
    std::string out;
    for (auto _ : state) {
        // executeTemplate gets the same string each time. Clearing it keeps the results from
        // piling up while its storage can be used again.
        out.clear();
        auto t = parseTemplate(name, text);
        if (!t) {
            // Either failure ends the benchmark with the error's own message, so a template that
            // doesn't work shows up as an error and not as a fast time.
            state.SkipWithError(t.error().message.c_str());
            return;
        }
        if (auto s = executeTemplate(*t, record, out); !s) {
            state.SkipWithError(s.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_PathTemplate(benchmark::State& state) {
    // The record is a temporary that lives until parseAndExecute returns, so passing it by
    // reference is enough.
    parseAndExecute(state, "libPath", kPathTemplate, testing::pathRecord(testing::sampleTags()));
}
BENCHMARK(BM_PathTemplate);

void BM_FileTemplate(benchmark::State& state) {
    parseAndExecute(state, "libFile", kFileTemplate, testing::fileRecord(testing::sampleTags()));
}
BENCHMARK(BM_FileTemplate);

void BM_PlainFileTemplate(benchmark::State& state) {
    parseAndExecute(state, "libFile", kPlainFileTemplate,
                    testing::fileRecord(testing::sampleTags()));
}
BENCHMARK(BM_PlainFileTemplate);

// Execution alone, for a loop that runs to the work limit.
void BM_LongRange(benchmark::State& state) {
    // Parsed once, outside the loop, unlike in parseAndExecute. The body uses only its own
    // variable $i, so the record's contents play no part.
    auto t = parseTemplate("libFile", "{{range $i := 10000}}{{$i}}{{end}}");
    const Value record = testing::fileRecord(testing::sampleTags());
    std::string out;
    for (auto _ : state) {
        out.clear();
        if (auto s = executeTemplate(*t, record, out); !s)
            state.SkipWithError(s.error().message.c_str());
    }
    // Counts passes of the template's range, 10,000 per execution, so items per second is the
    // speed of one pass and not of one template.
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_LongRange);

}  // namespace

BENCHMARK_MAIN();
