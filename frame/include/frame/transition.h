// What the keyframed transitions share: the time their parameters are read at, the parameter
// values as floats, the three images and the render command around their RenderFrame.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "frame/plugin.h"

namespace frame {

// The two sources and the result of a transition; the sources are only read.
struct TransitionImages {
  const uint32_t* input;   // pixels: the input channel, which shapes the result
  const uint32_t* output;  // outputChannelPixels: the output channel, which gives the colours
  uint32_t* dest;          // destPixels
  int32_t rows, columns;
};

// Tracks 1 to values.size() by InterpolateParamFloat, the whole frame at one time: T½ under
// EFFECT_FLAG_FIELD_ORDER, else T0 (EFFECT_FLAG_FIELDS is not consulted). A value without a block
// or a track is 0.0.
void EvalTransitionTracks(const EffectRecord& record, std::span<float> values);

// The render command: evaluates paramCount values, runs render(values, images) and sets
// EFFECT_FLAG_ALPHA_KEPT whatever the render's result (an abort too).
template <size_t paramCount, class Render>
int32_t RenderTransition(EffectRecord& record, Render render) {
  std::array<float, paramCount> values{};
  EvalTransitionTracks(record, values);
  render(values,
         TransitionImages{WordPtr<const uint32_t>(record.pixels),
                          WordPtr<const uint32_t>(record.outputChannelPixels),
                          WordPtr<uint32_t>(record.destPixels), Rows(record), Columns(record)});
  SetAlphaKept(record);
  return 0;
}

}  // namespace frame
