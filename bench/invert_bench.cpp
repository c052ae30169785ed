#include <cstring>

#include "bench_support.h"

// Red, green and blue, as a new instance has them.
static void BM_Invert(benchmark::State& state) {
  const HGLOBAL flags = GlobalAlloc(GMEM_MOVEABLE, 4);
  const int32_t rgb = 7;
  std::memcpy(GlobalLock(flags), &rgb, sizeof rgb);
  GlobalUnlock(flags);
  bench::RenderLoop(state, "invert", 1, flags);
  GlobalFree(flags);
}
BENCHMARK(BM_Invert)->Unit(benchmark::kMicrosecond);
