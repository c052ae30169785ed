#include <cstring>

#include "bench_support.h"

namespace {

// A KeyframeBlock of one constant float track and, where given, one constant integer track.
HGLOBAL FloatBlock(float value, std::vector<int32_t> more = {}) {
  int32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  more.insert(more.begin(), bits);
  return bench::ConstantBlock(more);
}

// Reports the time per window-row update: per output pixel, 2r + 1 window rows in each disc.
void PerUpdate(benchmark::State& state, int64_t rowsPerPixel) {
  state.counters["per_update"] = benchmark::Counter(
      double(bench::kRows) * bench::kColumns * double(rowsPerPixel),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

static void BM_Pixelate(benchmark::State& state) {
  bench::RenderLoop(state, "pixelate", 1, bench::ConstantBlock({40}));
}
BENCHMARK(BM_Pixelate)->Unit(benchmark::kMicrosecond);

static void BM_Fastblur(benchmark::State& state) {
  bench::RenderLoop(state, "fastblur", 1, FloatBlock(float(state.range(0))));
}
BENCHMARK(BM_Fastblur)->Arg(2)->Arg(100)->Unit(benchmark::kMicrosecond);

// Factor 2 on 1920 x 1080: R = 44.
static void BM_Circleblur(benchmark::State& state) {
  bench::RenderLoop(state, "circleblur", 1, FloatBlock(2.0f));
  PerUpdate(state, 2 * 44 + 1);
}
BENCHMARK(BM_Circleblur)->Unit(benchmark::kMillisecond);

// Width 2 and height 2 on 1920 x 1080: discs of radius 44, 24 and 0.
static void BM_Gaussblur(benchmark::State& state) {
  bench::RenderLoop(state, "gaussblur", 1, FloatBlock(2.0f, {2}));
  PerUpdate(state, (2 * 44 + 1) + (2 * 24 + 1) + 1);
}
BENCHMARK(BM_Gaussblur)->Unit(benchmark::kMillisecond);
