/*
 * Times the transitions frostpane, emboss, displace and matte through RenderLoop at frame 3 of 10.
 * The input channel is the random test picture unless a smooth one is passed, while the output
 * channel is always the random one. Pairs that differ only in that picture show how much the cost
 * depends on its content.
 */
#include "bench_support.h"

// The transitions at their dialog's defaults.
static void BM_Frostpane(benchmark::State& state) {
  bench::RenderLoop(state, "frostpane", 1, bench::ConstantBlock({90, 90, 50, 50, 10, 10}));
}
BENCHMARK(BM_Frostpane)->Unit(benchmark::kMicrosecond);

// A bump height that refracts most lookups.
static void BM_FrostpaneRefracting(benchmark::State& state) {
  // Only the last value differs from BM_Frostpane, 100 instead of 10.
  bench::RenderLoop(state, "frostpane", 1, bench::ConstantBlock({90, 90, 50, 50, 10, 100}));
}
BENCHMARK(BM_FrostpaneRefracting)->Unit(benchmark::kMicrosecond);

static void BM_Emboss(benchmark::State& state) {
  bench::RenderLoop(state, "emboss", 1, bench::ConstantBlock({40, 40, 50, 50, 10, 10}));
}
BENCHMARK(BM_Emboss)->Unit(benchmark::kMicrosecond);

static void BM_DisplaceRepeat(benchmark::State& state) {
  bench::RenderLoop(state, "displace", 1, bench::ConstantBlock({3, 3, 50}));
}
BENCHMARK(BM_DisplaceRepeat)->Unit(benchmark::kMicrosecond);

// A smooth displacement map, as a picture gives: neighbouring pixels look up neighbouring places.
static void BM_DisplaceRepeatSmoothMap(benchmark::State& state) {
  const std::vector<uint32_t> map = bench::SmoothPicture();
  // The 0 and 3 repeat the default flags and frame, needed only to reach the picture argument.
  bench::RenderLoop(state, "displace", 1, bench::ConstantBlock({3, 3, 50}), 0, 3, &map);
}
BENCHMARK(BM_DisplaceRepeatSmoothMap)->Unit(benchmark::kMicrosecond);

static void BM_DisplaceWrap(benchmark::State& state) {
  // Same parameters as BM_DisplaceRepeat, so the effect index alone separates the two.
  bench::RenderLoop(state, "displace", 2, bench::ConstantBlock({3, 3, 50}));
}
BENCHMARK(BM_DisplaceWrap)->Unit(benchmark::kMicrosecond);

static void BM_DisplaceWrapSmoothMap(benchmark::State& state) {
  const std::vector<uint32_t> map = bench::SmoothPicture();
  bench::RenderLoop(state, "displace", 2, bench::ConstantBlock({3, 3, 50}), 0, 3, &map);
}
BENCHMARK(BM_DisplaceWrapSmoothMap)->Unit(benchmark::kMicrosecond);

static void BM_EmbossSmoothRelief(benchmark::State& state) {
  const std::vector<uint32_t> relief = bench::SmoothPicture();
  // Same values as BM_Emboss; only the input picture changes.
  bench::RenderLoop(state, "emboss", 1, bench::ConstantBlock({40, 40, 50, 50, 10, 10}), 0, 3,
                    &relief);
}
BENCHMARK(BM_EmbossSmoothRelief)->Unit(benchmark::kMicrosecond);

// Runs without a parameter block.
static void BM_Matte(benchmark::State& state) { bench::RenderLoop(state, "matte", 1, 0); }
BENCHMARK(BM_Matte)->Unit(benchmark::kMicrosecond);
