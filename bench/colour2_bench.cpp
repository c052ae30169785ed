/*
 * Times tint, graytone and chanfill on the random test picture.
 */
#include "bench_support.h"

static void BM_Tint(benchmark::State& state) {
  bench::RenderLoop(state, "tint", 1, bench::ConstantBlock({230, 150, 40, 60}));
}
BENCHMARK(BM_Tint)->Unit(benchmark::kMicrosecond);

static void BM_Graytone(benchmark::State& state) { bench::RenderLoop(state, "graytone", 1, 0); }
BENCHMARK(BM_Graytone)->Unit(benchmark::kMicrosecond);

static void BM_Chanfill(benchmark::State& state) {
  // Red and blue at 256 keep their bits; green becomes 40 and alpha 255.
  bench::RenderLoop(state, "chanfill", 1, bench::ConstantBlock({256, 40, 256, 255}));
}
BENCHMARK(BM_Chanfill)->Unit(benchmark::kMicrosecond);
