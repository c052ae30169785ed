/*
 * Times linedouble's effects 1 and 2 on the random test picture, with neither parameters nor
 * render flags.
 */
#include "bench_support.h"

static void BM_RepeatEvenField(benchmark::State& state) {
  bench::RenderLoop(state, "linedouble", 1, 0);
}
BENCHMARK(BM_RepeatEvenField)->Unit(benchmark::kMicrosecond);

static void BM_RepeatOddField(benchmark::State& state) {
  bench::RenderLoop(state, "linedouble", 2, 0);
}
BENCHMARK(BM_RepeatOddField)->Unit(benchmark::kMicrosecond);
