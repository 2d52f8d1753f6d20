// Cost of the printf forms a file template typically uses, per call.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "templates/format.h"
#include "templates/functions.h"

namespace {

using shelver::templates::Value;

// The title has 9 characters, under the precision of 20, so this measures the copying of a string
// and not its cutting.
void BM_PrintfTrackAndTitle(benchmark::State& state) {
    const std::vector<Value> args{int64_t{1}, int64_t{7}, std::string("Tr\xc3\xa4umerei")};
    for (auto _ : state) {
        benchmark::DoNotOptimize(shelver::templates::formatPrintf("%d-%02d %.20s", args));
    }
}
BENCHMARK(BM_PrintfTrackAndTitle);

void BM_CallPrintfBuiltin(benchmark::State& state) {
    const std::vector<Value> args{std::string("%02d"), int64_t{5}};
    // Looked up once, before the loop, so only the call is timed. The result is dereferenced
    // unchecked: "printf" must stay a known builtin.
    const auto f = *shelver::templates::findBuiltin("printf");
    for (auto _ : state) {
        benchmark::DoNotOptimize(shelver::templates::callBuiltin(f, args));
    }
}
BENCHMARK(BM_CallPrintfBuiltin);

void BM_PrintfWidestPadding(benchmark::State& state) {
    // One digit in a field of 4096 leaves 4095 columns to pad, so padding dominates the time.
    const std::vector<Value> args{int64_t{5}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(shelver::templates::formatPrintf("%4096d", args));
    }
}
BENCHMARK(BM_PrintfWidestPadding);

}  // namespace

BENCHMARK_MAIN();
