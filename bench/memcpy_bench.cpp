/*
 * Times a plain copy of the test picture, the same bytes per iteration as a plug-in render.
 */
#include <cstring>

#include "bench_support.h"

// The yardstick: one copy of a full-HD frame.
static void BM_Memcpy(benchmark::State& state) {
  const std::vector<uint32_t> source = bench::TestPicture();
  std::vector<uint32_t> dest(source.size());
  for (auto _ : state) {
    std::memcpy(dest.data(), source.data(), source.size() * 4);
    benchmark::DoNotOptimize(dest.data());
    // Makes the copied bytes count as observed, so the stores cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * bench::kRows * bench::kColumns * 4);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
