#include <cstring>
#include <utility>
#include <vector>

#include "bench_support.h"

namespace {

// A KeyframeBlock of float tracks, each a list of (time, value) keys.
HGLOBAL FloatBlock(const std::vector<std::vector<std::pair<int32_t, float>>>& tracks) {
  std::vector<uint32_t> words = {0, static_cast<uint32_t>(tracks.size())};
  for (const auto& keys : tracks) {
    words.push_back(static_cast<uint32_t>(keys.size()));
    for (auto [time, value] : keys) {
      uint32_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      words.insert(words.end(), {static_cast<uint32_t>(time), bits});
    }
  }
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, words.size() * 4);
  std::memcpy(GlobalLock(block), words.data(), words.size() * 4);
  GlobalUnlock(block);
  return block;
}

std::vector<std::pair<int32_t, float>> Constant(float v) { return {{0, v}, {1000, v}}; }

}  // namespace

// The table's defaults: every pixel shows the one at its own place.
static void BM_ScaleDefaults(benchmark::State& state) {
  bench::RenderLoop(
      state, "scale", 1,
      FloatBlock({Constant(0), Constant(0), Constant(0), Constant(0), Constant(0), Constant(0)}));
}
BENCHMARK(BM_ScaleDefaults)->Unit(benchmark::kMicrosecond);

// Scale Width from 0 to 100 over the effect: 30 at frame 3 of 10, the picture 1/0.7 as wide.
static void BM_ScaleMovingWidth(benchmark::State& state) {
  bench::RenderLoop(state, "scale", 1,
                    FloatBlock({Constant(0),
                                Constant(0),
                                {{0, 0.0f}, {1000, 100.0f}},
                                Constant(0),
                                Constant(0),
                                Constant(0)}));
}
BENCHMARK(BM_ScaleMovingWidth)->Unit(benchmark::kMicrosecond);

// The table's defaults: the middle half of each axis kept, the rest cleared.
static void BM_CropDefaults(benchmark::State& state) {
  bench::RenderLoop(state, "crop", 1,
                    FloatBlock({Constant(0), Constant(0), Constant(50), Constant(50)}));
}
BENCHMARK(BM_CropDefaults)->Unit(benchmark::kMicrosecond);

// Center X from 0 to 50 over the effect, drawn as an interlaced frame: two rectangles.
static void BM_CropMovingCentreFields(benchmark::State& state) {
  bench::RenderLoop(
      state, "crop", 1,
      FloatBlock({{{0, 0.0f}, {1000, 50.0f}}, Constant(0), Constant(50), Constant(50)}),
      EFFECT_FLAG_FIELDS);
}
BENCHMARK(BM_CropMovingCentreFields)->Unit(benchmark::kMicrosecond);
