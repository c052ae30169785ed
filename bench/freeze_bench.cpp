#include "bench_support.h"

// Reverse Frame on an interlaced frame: without a callback module nothing is fetched, so this
// times the one-line shift alone.
static void BM_ReverseShift(benchmark::State& state) {
  bench::RenderLoop(state, "freeze", 2, 0, EFFECT_FLAG_FIELDS);
}
BENCHMARK(BM_ReverseShift)->Unit(benchmark::kMicrosecond);
