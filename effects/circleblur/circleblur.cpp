// circleblur: every pixel becomes the alpha-weighted average of the disc around it, the disc's
// radius taken from the frame's diagonal and the blur factor.
#include "frame/plugin.h"
#include "frame/window.h"

namespace {

constexpr frame::EffectText kEffects[] = {
    {"circle blur", "This video effect will adjust the blur of the video.", "_1PICON1"},
};

constexpr frame::ParamTables kParams = {
    .minValues = {0, 0, 0, 0, 0, 0},
    .maxValues = {100, 0, 0, 0, 0, 0},
    .startValues = {2, 0, 0, 0, 0, 0},
    .endValues = {2, 0, 0, 0, 0, 0},
    .paramNames = {"Blur Factor", "", "", "", "", ""},
    .paramFlags = {PARAM_FLAG_FLOAT, 0, 0, 0, 0, 0},
};

// A blur factor beyond 100 acts as 100, NaN or below 0 as 0.
int32_t RenderFrame(float factor, uint32_t* pixels, uint32_t* destPixels, int32_t rows,
                    int32_t columns, TestAbortProc testAbort,
                    ProgressIndicateProc progressIndicate) {
  const int32_t R = frame::DiscRadius(rows, columns, factor);
  if (R <= 0) {
    frame::CopyFrame(pixels, destPixels, rows, columns);
    return 1;
  }
  frame::DiscCarry carry;
  for (int32_t y = 0; y < rows; ++y) {
    if (progressIndicate) progressIndicate(y, rows);
    if (testAbort && testAbort()) return 0;
    frame::DiscRow(pixels, rows, columns, y, R, frame::FrameRow(destPixels, y, columns), 0, 1,
                   carry);
  }
  return 1;
}

constexpr frame::Plugin kPlugin = {
    .aboutTitle = "Video blur.",
    .aboutCaption = "circle blur",
    .effectKind = EFFECT_KIND_VIDEO_EFFECT,
    .outputMode = OUTPUT_TO_DEST,
    .effects = kEffects,
    .paramCount = 1,
    .params = &kParams,
    .dialogTitle = "circle blur",
    .render = frame::RenderWithFactor<RenderFrame>,
};

}  // namespace

ZEMLO_PLUGIN(kPlugin)
