// tint: blends red, green and blue toward a keyframed colour by a keyframed strength; alpha stays.
#include "frame/lanes.h"
#include "frame/plugin.h"

namespace {

constexpr frame::EffectText kEffects[] = {
    {"Adjust Tint", "This video effect will adjust the Tint of the video.", "_1PICON1"},
};

constexpr frame::ParamTables kParams = {
    .minValues = {0, 0, 0, 0, 0, 0},
    .maxValues = {255, 255, 255, 100, 0, 0},
    .startValues = {128, 128, 128, 0, 0, 0},
    .endValues = {128, 128, 128, 0, 0, 0},
    .paramNames = {"Red", "Green", "Blue", "Strength ", "", ""},
    .paramFlags = {PARAM_FLAG_RED, PARAM_FLAG_GREEN, PARAM_FLAG_BLUE, 0, 0, 0},
};

// strength from 0 to 100 percent; the tint colour's channels from 0 to 255.
int32_t RenderFrame(int32_t strength, int32_t red, int32_t green, int32_t blue, uint32_t* pixels,
                    int32_t rows, int32_t columns, TestAbortProc testAbort,
                    ProgressIndicateProc progressIndicate) {
  const int64_t w = int64_t{strength} * 255 / 100;  // 64-bit: keys out of range cannot overflow
  // w x T + (256 - w) x c never exceeds 256 x 255, so it fits a 16-bit lane. Keys beyond the
  // dialog's ranges wrap in the lanes: the products are taken modulo 2^16, never overflowing.
  const auto lane = [w](int32_t t) {
    return static_cast<uint16_t>(static_cast<uint64_t>(w) * static_cast<uint64_t>(int64_t{t}));
  };
  const frame::Lanes tint = frame::ChannelLanes(lane(blue), lane(green), lane(red));
  const uint16_t keep = static_cast<uint16_t>(256 - w);
  return frame::ForEachRow(pixels, rows, columns, testAbort, progressIndicate,
                           [=](uint32_t* row, int32_t count) {
    frame::MapColourChannels(row, count, [=](frame::Lanes c) { return (tint + c * keep) >> 8; });
  });
}

int32_t Render(int32_t, EffectRecord& record, const frame::Callbacks& callbacks) {
  int32_t values[4] = {};  // red, green, blue, strength
  frame::EvalTracks(record, frame::InterpolateParam, frame::T0(record), std::span<int32_t>(values));
  RenderFrame(values[3], values[0], values[1], values[2], frame::Pixels(record),
              frame::Rows(record), frame::Columns(record), callbacks.testAbort,
              callbacks.progressIndicate);
  frame::SetAlphaKept(record);
  return 0;
}

constexpr frame::Plugin kPlugin = {
    .aboutTitle = "Video Tint.",
    .aboutCaption = "Tint",
    .effectKind = EFFECT_KIND_VIDEO_EFFECT,
    .outputMode = OUTPUT_IN_PLACE,
    .effects = kEffects,
    .paramCount = 4,
    .params = &kParams,
    .dialogTitle = "Adjust Tint",
    .render = Render,
};

}  // namespace

ZEMLO_PLUGIN(kPlugin)
