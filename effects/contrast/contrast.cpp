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
// is the same product shifted, and the move is c - ((t ^ add) - add) with add all ones where c
// rises. The alpha lanes get k = 0, so they do not move. Channel values fit 15 bits, so the
// comparisons are signed: one instruction each.
inline frame::Lanes Move(frame::Lanes c, frame::Lanes x, frame::SignedLanes add,
                         frame::Lanes k256) {
  const frame::Lanes t = frame::MulHigh(x + x, k256), mask = reinterpret_cast<frame::Lanes>(add);
  return c - ((t ^ mask) - mask);
}

inline frame::Lanes Raise(frame::Lanes c, frame::Lanes k256) {
  const frame::SignedLanes upper = reinterpret_cast<frame::SignedLanes>(c) > 128;
  return Move(c, c ^ (reinterpret_cast<frame::Lanes>(upper) & 255), upper, k256);
}
inline frame::Lanes Lower(frame::Lanes c, frame::Lanes k256) {
  const frame::SignedLanes v = reinterpret_cast<frame::SignedLanes>(c);
  const frame::SignedLanes high = v > 128 ? v : 128, low = v > 128 ? 128 : v;
  return Move(c, reinterpret_cast<frame::Lanes>(high - low), v < 129, k256);  // |c - 128|
}

// v from -100 (flat grey) to 100 (two levels).
int32_t RenderFrame(int32_t v, uint32_t* pixels, int32_t rows, int32_t columns,
                    TestAbortProc testAbort, ProgressIndicateProc progressIndicate) {
  const bool raise = v > 0;
  const uint16_t k = static_cast<uint16_t>(std::abs(int64_t{v}) * 128 / 100);
  const frame::Lanes k256 = frame::ChannelLanes(k << 8, k << 8, k << 8);
  return frame::ForEachRow(pixels, rows, columns, testAbort, progressIndicate,
                           [=](uint32_t* row, int32_t count) {
    if (raise)
      frame::MapChannelLanes(row, count, [=](frame::Lanes c) { return Raise(c, k256); });
    else
      frame::MapChannelLanes(row, count, [=](frame::Lanes c) { return Lower(c, k256); });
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
