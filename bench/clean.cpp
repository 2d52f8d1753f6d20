// Speed of cleanPath on a 200-byte ASCII path and a 200-byte path of accented Latin
// and kana.
#include "placement/clean.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr size_t kPathBytes = 200;

// Repeats pattern up to kPathBytes, cut at a character boundary and padded with ASCII.
std::string makePath(std::string_view pattern) {
    std::string out;
    while (out.size() < kPathBytes) out += pattern;
    size_t cut = kPathBytes;
    while ((static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    out.append(kPathBytes - cut, 'x');
    return out;
}

void run(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        std::string cleaned = shelver::placement::cleanPath(path);
        benchmark::DoNotOptimize(cleaned);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * path.size()));
}

void BM_CleanPathAscii(benchmark::State& state) {
    run(state, makePath("/srv/music/Some Artist/2019 - An Album Title (Deluxe)/01 Intro.flac"));
}
BENCHMARK(BM_CleanPathAscii);

void BM_CleanPathAccentedAndKana(benchmark::State& state) {
    run(state,
        makePath("/música/Édith Piaf/Crème Brûlée Öl/ジャズ・パーティー/01 Ça été déjà.flac"));
}
BENCHMARK(BM_CleanPathAccentedAndKana);

}  // namespace

BENCHMARK_MAIN();
