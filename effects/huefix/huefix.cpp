// huefix: adds or removes colour along three axes, red against cyan, green against magenta and
// blue against yellow, each by one keyframed value; alpha stays.
#include <algorithm>
#include <cstdlib>

#include "frame/lanes.h"
#include "frame/plugin.h"

namespace {

constexpr frame::EffectText kEffects[] = {
    {"Color Correction",
     "This video effect will allow the user to add or remove certain colors from the image.",
     "_1PICON1"},
};

constexpr frame::ParamTables kParams = {
    .minValues = {-100, -100, -100, 0, 0, 0},
    .maxValues = {100, 100, 100, 0, 0, 0},
    .startValues = {0, 0, 0, 0, 0, 0},
    .endValues = {0, 0, 0, 0, 0, 0},
    .paramNames = {"Red - Cyan", "Green - Magenta", "Blue - Yellow", " ", " ", ""},
    .paramFlags = {0, 0, 0, 0, 0, 0},
};

// One axis pass: each colour channel either rises, c + (((255 - c) x k) >> 8), or falls,
// c - ((k x c) >> 8). A rise is the fall of 255 - c mirrored back, so a pass is "flip the rising
// lanes, fall, flip back", and the flips of consecutive passes merge into one. The alpha lanes
// neither flip nor fall (scale 0), so alpha comes through as it was.
struct Pass {
  frame::Lanes flip;   // 255 in the lanes that rise
  frame::Lanes scale;  // k << 8: the high half of c x (k << 8) is (c x k) >> 8
};

// A positive value raises the primary channel and lowers the other two; zero or below the reverse.
// Values beyond the dialog's range act as its ends.
Pass AxisPass(int32_t v, int primaryLane) {
  const bool positive = v > 0;
  const auto k = static_cast<uint16_t>(std::min<int64_t>(std::abs(int64_t{v}) * 255 / 100, 255));
  Pass pass{};
  for (int lane = 0; lane < 3; ++lane) {
    const bool rises = (lane == primaryLane) == positive;
    pass.flip[lane] = pass.flip[lane + 4] = rises ? 255 : 0;
    pass.scale[lane] = pass.scale[lane + 4] = static_cast<uint16_t>(k << 8);
  }
  return pass;
}

inline frame::Lanes Fall(frame::Lanes c, frame::Lanes scale) {
  return c - frame::MulHigh(c, scale);
}

// The three values from -100 to 100.
int32_t RenderFrame(int32_t redCyan, int32_t greenMagenta, int32_t blueYellow, uint32_t* pixels,
                    int32_t rows, int32_t columns, TestAbortProc testAbort,
                    ProgressIndicateProc progressIndicate) {
  // Lanes run blue, green, red; blue-yellow acts first, red-cyan last.
  const Pass first = AxisPass(blueYellow, 0), second = AxisPass(greenMagenta, 1),
             third = AxisPass(redCyan, 2);
  const frame::Lanes flip12 = first.flip ^ second.flip, flip23 = second.flip ^ third.flip;
  return frame::ForEachRow(pixels, rows, columns, testAbort, progressIndicate,
                           [=](uint32_t* row, int32_t count) {
    frame::MapChannelLanes(row, count, [=](frame::Lanes c) {
      c = Fall(c ^ first.flip, first.scale);
      c = Fall(c ^ flip12, second.scale);
      c = Fall(c ^ flip23, third.scale);
      return c ^ third.flip;
    });
  });
}

int32_t Render(int32_t, EffectRecord& record, const frame::Callbacks& callbacks) {
  int32_t values[3] = {};  // red-cyan, green-magenta, blue-yellow
  frame::EvalTracks(record, frame::InterpolateParam, frame::T0(record), std::span<int32_t>(values));
  RenderFrame(values[0], values[1], values[2], frame::Pixels(record), frame::Rows(record),
              frame::Columns(record), callbacks.testAbort, callbacks.progressIndicate);
  frame::SetAlphaKept(record);
  return 0;
}

constexpr frame::Plugin kPlugin = {
    .aboutTitle = "Video Color Correction.",
    .aboutCaption = "Color Correction",
    .effectKind = EFFECT_KIND_VIDEO_EFFECT,
    .outputMode = OUTPUT_IN_PLACE,
    .effects = kEffects,
    .paramCount = 3,
    .params = &kParams,
    .dialogTitle = "Color Correction",
    .render = Render,
};

}  // namespace

ZEMLO_PLUGIN(kPlugin)
