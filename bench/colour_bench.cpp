/*
 * Times lumalift and contrast on the default test picture, each run holding one constant key whose
 * sign and size choose contrast's path.
 */
#include "bench_support.h"

static void BM_Lumalift(benchmark::State& state) {
  bench::RenderLoop(state, "lumalift", 1, bench::ConstantBlock({37}));
}
BENCHMARK(BM_Lumalift)->Unit(benchmark::kMicrosecond);

static void BM_LumaliftDarken(benchmark::State& state) {
  bench::RenderLoop(state, "lumalift", 1, bench::ConstantBlock({-37}));
}
BENCHMARK(BM_LumaliftDarken)->Unit(benchmark::kMicrosecond);

static void BM_Contrast(benchmark::State& state) {
  // k = 50 * 128 / 100 = 64, within the raising limit of 128, so Raise runs on lanes.
  bench::RenderLoop(state, "contrast", 1, bench::ConstantBlock({50}));
}
BENCHMARK(BM_Contrast)->Unit(benchmark::kMicrosecond);

static void BM_ContrastLower(benchmark::State& state) {
  // Again k = 64, but a negative key selects Lower.
  bench::RenderLoop(state, "contrast", 1, bench::ConstantBlock({-50}));
}
BENCHMARK(BM_ContrastLower)->Unit(benchmark::kMicrosecond);

// A key beyond the dialog's range: the table of the rule.
static void BM_ContrastBeyond(benchmark::State& state) {
  // k = 192 exceeds 128; at -150 the same k would stay on lanes, whose lowering limit is 255.
  bench::RenderLoop(state, "contrast", 1, bench::ConstantBlock({150}));
}
BENCHMARK(BM_ContrastBeyond)->Unit(benchmark::kMicrosecond);
