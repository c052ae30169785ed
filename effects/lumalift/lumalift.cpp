// lumalift: raises or lowers red, green and blue by one keyframed amount; alpha stays.
#include <algorithm>
#include <cstdlib>

#include "frame/lanes.h"
#include "frame/plugin.h"

namespace {

constexpr frame::EffectText kEffects[] = {
    {"Adjust Brightness", "This video effect will adjust the brightness of the video.", "_1PICON1"},
};

constexpr frame::ParamTables kParams = {
    .minValues = {-100, 0, 0, 0, 0, 0},
    .maxValues = {100, 0, 0, 0, 0, 0},
    .startValues = {0, 0, 0, 0, 0, 0},
    .endValues = {0, 0, 0, 0, 0, 0},
    .paramNames = {"Brightness", " ", " ", " ", "", ""},
    .paramFlags = {0, 0, 0, 0, 0, 0},
};

// v from -100 (black) to 100 (white).
int32_t RenderFrame(int32_t v, uint32_t* pixels, int32_t rows, int32_t columns,
                    TestAbortProc testAbort, ProgressIndicateProc progressIndicate) {
  const bool brighten = v > 0;
  // Any step of 255 or more gives the same result as 255.
  const uint8_t d = static_cast<uint8_t>(std::min<int64_t>(std::abs(int64_t{v}) * 255 / 100, 255));
  return frame::ForEachRow(pixels, rows, columns, testAbort, progressIndicate,
                           [=](uint32_t* row, int32_t count) {
    // Sums and differences that wrap past 255 or below 0 are clamped in byte arithmetic.
    if (brighten)
      frame::MapColourBytes(row, count, [=](frame::ByteLanes c) {
        const frame::ByteLanes sum = c + d;
        return sum < c ? 255 : sum;
      });
    else
      frame::MapColourBytes(row, count, [=](frame::ByteLanes c) { return c > d ? c - d : 0; });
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
    .aboutTitle = "Video Brightness.",
    .aboutCaption = "Brightness",
    .effectKind = EFFECT_KIND_VIDEO_EFFECT,
    .outputMode = OUTPUT_IN_PLACE,
    .effects = kEffects,
    .paramCount = 1,
    .params = &kParams,
    .dialogTitle = "Adjust Brightness",
    .render = Render,
};

}  // namespace

ZEMLO_PLUGIN(kPlugin)
