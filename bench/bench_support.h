// Renders a plug-in through ENTRYPOINT on a full-HD frame, the way ZEMLO drives it, beside a
// memcpy of the same frame as the yardstick.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/protocol.h"

namespace bench {

inline constexpr int32_t kRows = 1080;
inline constexpr int32_t kColumns = 1920;

// A deterministic picture with every channel value and varied alpha.
std::vector<uint32_t> TestPicture(int32_t rows = kRows, int32_t columns = kColumns);

// A KeyframeBlock of constant integer tracks (keys at 0 and 1000).
HGLOBAL ConstantBlock(const std::vector<int32_t>& values);

// A picture whose channels change slowly across it, as in a photograph or a drawn map.
std::vector<uint32_t> SmoothPicture(int32_t rows = kRows, int32_t columns = kColumns);

// Benchmarks EFFECT_RENDER of bin/PLUGIN.vfx, effect index, with hParams (0 for none), at frame
// of 10, on the test picture or on the given one (a transition's input channel). The callback
// module is not found, so no progress is reported and nothing aborts.
void RenderLoop(benchmark::State& state, const std::string& plugin, int32_t index, HGLOBAL hParams,
                uint32_t renderFlags = 0, int32_t frame = 3,
                const std::vector<uint32_t>* picture = nullptr);

}  // namespace bench
