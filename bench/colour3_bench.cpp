#include "bench_support.h"

static void BM_Huefix(benchmark::State& state) {
  bench::RenderLoop(state, "huefix", 1, bench::ConstantBlock({20, -30, 40}));
}
BENCHMARK(BM_Huefix)->Unit(benchmark::kMicrosecond);

// Towards black and towards white, each field at its own time.
static void BM_DimmerToBlack(benchmark::State& state) {
  bench::RenderLoop(state, "dimmer", 2, 0, EFFECT_FLAG_FIELDS);
}
BENCHMARK(BM_DimmerToBlack)->Unit(benchmark::kMicrosecond);

static void BM_DimmerFromWhite(benchmark::State& state) {
  bench::RenderLoop(state, "dimmer", 3, 0, EFFECT_FLAG_FIELDS);
}
BENCHMARK(BM_DimmerFromWhite)->Unit(benchmark::kMicrosecond);

// The dialog's start values (a grey key, Threshold and Blend 10: 6% of the random picture lies in
// the soft edge), and a green key with a wider edge (Blend 30, Threshold 20: 14%).
static void BM_Huekey(benchmark::State& state) {
  bench::RenderLoop(state, "huekey", 1, bench::ConstantBlock({128, 128, 128, 10, 10}));
}
BENCHMARK(BM_Huekey)->Unit(benchmark::kMicrosecond);

static void BM_HuekeyGreen(benchmark::State& state) {
  bench::RenderLoop(state, "huekey", 1, bench::ConstantBlock({0, 255, 0, 30, 20}));
}
BENCHMARK(BM_HuekeyGreen)->Unit(benchmark::kMicrosecond);
