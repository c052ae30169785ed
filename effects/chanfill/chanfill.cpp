// chanfill: sets each of the four channels of every pixel to a keyframed value, or leaves it.
#include "frame/plugin.h"

namespace {

constexpr frame::EffectText kEffects[] = {
    {"Set Channel Values",
     "This video effect will allow the setting of each channel's value. For example you could set "
     "the alpha channel to fully opac without changing the red, green, or blue channels. Likewise "
     "you could set all the channels and get a solid color.",
     "_1PICON1"},
};

constexpr frame::ParamTables kParams = {
    .minValues = {0, 0, 0, 0, 0, 0},
    .maxValues = {256, 256, 256, 256, 0, 0},
    .startValues = {256, 256, 256, 0, 0, 0},
    .endValues = {256, 256, 256, 0, 0, 0},
    .paramNames = {"Red [256 is don't change]", "Green [256 is don't change]",
                   "Blue [256 is don't change]", "Alpha [256 is don't change]", "", ""},
    .paramFlags = {PARAM_FLAG_RED, PARAM_FLAG_GREEN, PARAM_FLAG_BLUE, 0, 0, 0},
};

constexpr int32_t kUnchanged = 256;

// Each value from 0 to 255 is the channel's new value; 256 keeps the channel's bits.
int32_t RenderFrame(int32_t alpha, int32_t red, int32_t green, int32_t blue, uint32_t* pixels,
                    int32_t rows, int32_t columns, TestAbortProc testAbort,
                    ProgressIndicateProc progressIndicate) {
  // The pixel written whole, (alpha << 24) | (red << 16) | (green << 8) | blue, is the kept
  // channels' bits or-ed with the set values' bits.
  uint32_t keep = 0, set = 0;
  const struct {
    int32_t value;
    int shift;
  } channels[] = {{alpha, 24}, {red, 16}, {green, 8}, {blue, 0}};
  for (const auto& c : channels) {
    if (c.value < kUnchanged)
      set |= static_cast<uint32_t>(c.value) << c.shift;
    else
      keep |= 0xFFu << c.shift;
  }
  return frame::ForEachRow(pixels, rows, columns, testAbort, progressIndicate,
                           [=](uint32_t* row, int32_t count) {
    for (int32_t i = 0; i < count; ++i) row[i] = (row[i] & keep) | set;
  });
}

int32_t Render(int32_t, EffectRecord& record, const frame::Callbacks& callbacks) {
  int32_t values[4] = {};  // red, green, blue, alpha; all 0 without a block
  frame::EvalTracks(record, frame::InterpolateParam, frame::T0(record), std::span<int32_t>(values));
  const int32_t alpha = values[3];
  RenderFrame(alpha, values[0], values[1], values[2], frame::Pixels(record), frame::Rows(record),
              frame::Columns(record), callbacks.testAbort, callbacks.progressIndicate);
  if (alpha == kUnchanged) frame::SetAlphaKept(record);
  return 0;
}

constexpr frame::Plugin kPlugin = {
    .aboutTitle = "Set Channel values.",
    .aboutCaption = "Set Values",
    .effectKind = EFFECT_KIND_VIDEO_EFFECT,
    .outputMode = OUTPUT_IN_PLACE,
    .effects = kEffects,
    .paramCount = 4,
    .params = &kParams,
    .dialogTitle = "Set Channel Values",
    .render = Render,
};

}  // namespace

ZEMLO_PLUGIN(kPlugin)
