// fastblur: a separable box blur. The rows are averaged from pixels into destPixels, then the
// columns from destPixels back into pixels, which is then copied to destPixels.
#include <algorithm>
#include <cmath>

#include "frame/plugin.h"
#include "frame/window.h"

namespace {

constexpr frame::EffectText kEffects[] = {
    {"fast blur", "This video effect will adjust the blur of the video.", "_1PICON1"},
};

constexpr frame::ParamTables kParams = {
    .minValues = {0, 0, 0, 0, 0, 0},
    .maxValues = {100, 0, 0, 0, 0, 0},
    .startValues = {2, 0, 0, 0, 0, 0},
    .endValues = {2, 0, 0, 0, 0, 0},
    .paramNames = {"Blur Factor", "", "", "", "", ""},
    .paramFlags = {PARAM_FLAG_FLOAT, 0, 0, 0, 0, 0},
};

// Columns the vertical pass walks side by side (the widest strip the box walk takes at once).
constexpr int32_t kStrip = 256;

// The box's half-width B from the blur factor truncated. Factors beyond 100 act as 100 (every
// window then covers its whole row or column already), NaN or below 0 as 0.
int64_t HalfWidth(float factor, int32_t rows, int32_t columns) {
  if (!(factor > 0.0f)) return 0;
  const int64_t whole = factor >= 100.0f ? 100 : static_cast<int64_t>(factor);
  return int64_t{std::max(rows, columns)} * whole / 100;
}

int32_t RenderFrame(float factor, uint32_t* pixels, uint32_t* destPixels, int32_t rows,
                    int32_t columns, TestAbortProc testAbort,
                    ProgressIndicateProc progressIndicate) {
  const int64_t B = HalfWidth(factor, rows, columns);
  if (B <= 0) {
    frame::CopyFrame(pixels, destPixels, rows, columns);
    return 1;
  }
  const auto b = static_cast<int32_t>(B);
  const auto total = static_cast<int32_t>(int64_t{rows} + columns);
  for (int32_t y = 0; y < rows; ++y) {
    if (progressIndicate) progressIndicate(y, total);
    if (testAbort && testAbort()) return 0;
    frame::BoxLines(frame::FrameRow(pixels, y, columns), frame::FrameRow(destPixels, y, columns),
                    columns, 1, 1, columns, b);
  }
  // Several columns at once, each still reported and asked about before it is written: an abort
  // leaves the columns before it blurred and the rest as they were.
  for (int32_t x = 0; x < columns; x += kStrip) {
    const int32_t strip = std::min(kStrip, columns - x);
    int32_t ready = 0;
    bool aborted = false;
    for (; ready < strip; ++ready) {
      if (progressIndicate)
        progressIndicate(static_cast<int32_t>(int64_t{rows} + x + ready), total);
      if (testAbort && testAbort()) {
        aborted = true;
        break;
      }
    }
    if (rows > 0 && pixels && destPixels)
      frame::BoxLines(destPixels + x, pixels + x, rows, columns, ready, 1, b);
    if (aborted) return 0;
  }
  frame::CopyFrame(pixels, destPixels, rows, columns);
  return 1;
}

constexpr frame::Plugin kPlugin = {
    .aboutTitle = "Video blur.",
    .aboutCaption = "fast blur",
    .effectKind = EFFECT_KIND_VIDEO_EFFECT,
    .outputMode = OUTPUT_TO_DEST,
    .effects = kEffects,
    .paramCount = 1,
    .params = &kParams,
    .dialogTitle = "fast blur",
    .render = frame::RenderWithFactor<RenderFrame>,
};

}  // namespace

ZEMLO_PLUGIN(kPlugin)
