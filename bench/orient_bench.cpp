#include <cstring>

#include "bench_support.h"

namespace {

// The default keys as the dialog writes them: size 100 to 0 and Spin Z 0 to 360 over the effect,
// every key a 32-bit float.
HGLOBAL DefaultKeys() {
  const float starts[6] = {0, 0, 100, 0, 0, 0}, ends[6] = {0, 0, 0, 0, 0, 360};
  std::vector<uint32_t> words = {0, 6};
  for (int i = 0; i < 6; ++i) {
    uint32_t start, end;
    std::memcpy(&start, &starts[i], 4);
    std::memcpy(&end, &ends[i], 4);
    words.insert(words.end(), {2u, 0u, start, 1000u, end});
  }
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, words.size() * 4);
  std::memcpy(GlobalLock(block), words.data(), words.size() * 4);
  GlobalUnlock(block);
  return block;
}

// frame of 10: 0 is the identity, one footprint per pixel; 5 is size 50 turned by 180 degrees.
void Orient(benchmark::State& state, int32_t frame, uint32_t flags) {
  HGLOBAL keys = DefaultKeys();
  bench::RenderLoop(state, "orient", 1, keys, flags, frame);
  GlobalFree(keys);
}

}  // namespace

static void BM_OrientIdentity(benchmark::State& state) { Orient(state, 0, 0); }
BENCHMARK(BM_OrientIdentity)->Unit(benchmark::kMicrosecond);

static void BM_OrientIdentityFields(benchmark::State& state) {
  Orient(state, 0, EFFECT_FLAG_FIELDS);
}
BENCHMARK(BM_OrientIdentityFields)->Unit(benchmark::kMicrosecond);

static void BM_OrientHalfway(benchmark::State& state) { Orient(state, 5, 0); }
BENCHMARK(BM_OrientHalfway)->Unit(benchmark::kMicrosecond);

static void BM_OrientHalfwayFields(benchmark::State& state) {
  Orient(state, 5, EFFECT_FLAG_FIELDS);
}
BENCHMARK(BM_OrientHalfwayFields)->Unit(benchmark::kMicrosecond);
