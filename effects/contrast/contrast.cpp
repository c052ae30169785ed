// contrast: pushes red, green and blue away from the middle value 128 or draws them toward it by
// one keyframed amount; alpha stays.
#include <cstdlib>

#include "frame/lanes.h"
#include "frame/plugin.h"

namespace {

constexpr frame::EffectText kEffects[] = {
    {"Adjust Contrast", "This video effect will adjust the Contrast of the video.", "_1PICON1"},
};

constexpr frame::ParamTables kParams = {
    .minValues = {-100, 0, 0, 0, 0, 0},
    .maxValues = {100, 0, 0, 0, 0, 0},
    .startValues = {0, 0, 0, 0, 0, 0},
    .endValues = {0, 0, 0, 0, 0, 0},
    .paramNames = {"Contrast", "", "", "", "", ""},
    .paramFlags = {0, 0, 0, 0, 0, 0},
};

// The pivot is 128, which counts with the lower half. Each rule moves c by t = (x * k) >> 7 with
// x = 255 - c or c (raise), or |c - 128| (lower); t is formed as the high half of 2x * 256k, which
// is the same product shifted, and the move's sign is applied as (t ^ s) - s with s all ones for
// a subtraction.
inline frame::Lanes Move(frame::Lanes c, frame::Lanes x, frame::Lanes subtract, uint16_t k) {
  const frame::Lanes t = frame::MulHigh(x + x, frame::Lanes{} + static_cast<uint16_t>(k << 8));
  return c + ((t ^ subtract) - subtract);
}
inline frame::Lanes Raise(frame::Lanes c, uint16_t k) {
  const frame::Lanes upper = c > 128;
  return Move(c, c ^ (upper & 255), ~upper, k);
}
inline frame::Lanes Lower(frame::Lanes c, uint16_t k) {
  const frame::Lanes upper = c > 128, below = ~upper;
  return Move(c, ((c - 128) ^ below) - below, upper, k);  // |c - 128|
}

// v from -100 (flat grey) to 100 (two levels).
int32_t RenderFrame(int32_t v, uint32_t* pixels, int32_t rows, int32_t columns,
                    TestAbortProc testAbort, ProgressIndicateProc progressIndicate) {
  const bool raise = v > 0;
  const uint16_t k = static_cast<uint16_t>(std::abs(int64_t{v}) * 128 / 100);
  return frame::ForEachRow(pixels, rows, columns, testAbort, progressIndicate,
                           [=](uint32_t* row, int32_t count) {
    if (raise)
      frame::MapColourChannels(row, count, [=](frame::Lanes c) { return Raise(c, k); });
    else
      frame::MapColourChannels(row, count, [=](frame::Lanes c) { return Lower(c, k); });
  });
}

int32_t Render(int32_t, EffectRecord& record, const frame::Callbacks& callbacks) {
  int32_t v = 0;
  frame::EvalTracks(record, frame::InterpolateParam, frame::T0(record), std::span(&v, 1));
  RenderFrame(v, frame::Pixels(record), frame::Rows(record), frame::Columns(record),
              callbacks.testAbort, callbacks.progressIndicate);
  frame::SetAlphaKept(record);
  return 0;
}

constexpr frame::Plugin kPlugin = {
    .aboutTitle = "Video Contrast.",
    .aboutCaption = "Contrast",
    .effectKind = EFFECT_KIND_VIDEO_EFFECT,
    .outputMode = OUTPUT_IN_PLACE,
    .effects = kEffects,
    .paramCount = 1,
    .params = &kParams,
    .dialogTitle = "Adjust Contrast",
    .render = Render,
};

}  // namespace

ZEMLO_PLUGIN(kPlugin)
