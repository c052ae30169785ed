// contrast: pushes red, green and blue away from the middle value 128 or draws them toward it by
// one keyframed amount; alpha stays.
#include <array>
#include <cstdlib>
#include <span>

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

// The lanes are exact while 256k fits a lane and every result stays within 0 to 255, which the
// final pack would otherwise clamp: raising up to k = 128 (c = 128 falls below 0 beyond), lowering
// up to k = 255 (c = 0 gives k, c = 255 stays above 0). That covers the dialog's range and, when
// lowering, keys down to -199.
constexpr int64_t kLaneLimitRaise = 128, kLaneLimitLower = 255;

// The rule itself for any strength, the products in 64 bits; the result's low 8 bits are stored.
constexpr uint8_t Rule(int64_t c, bool raise, int64_t k) {
  if (raise) return static_cast<uint8_t>(c > 128 ? c + (((255 - c) * k) >> 7) : c - ((k * c) >> 7));
  return static_cast<uint8_t>(c > 128 ? c - (((c - 128) * k) >> 7) : c + (((128 - c) * k) >> 7));
}

// v from -100 (flat grey) to 100 (two levels). Keys past the lanes' limits, hand-made or fuzzed,
// go through a table of the rule made once for the frame.
int32_t RenderFrame(int32_t v, uint32_t* pixels, int32_t rows, int32_t columns,
                    TestAbortProc testAbort, ProgressIndicateProc progressIndicate) {
  const bool raise = v > 0;
  const int64_t k = std::abs(int64_t{v}) * 128 / 100;  // 64-bit: |INT32_MIN| included
  if (k > (raise ? kLaneLimitRaise : kLaneLimitLower)) {
    std::array<uint8_t, 256> table;
    for (int32_t c = 0; c < 256; ++c) table[c] = Rule(c, raise, k);
    return frame::ForEachRow(pixels, rows, columns, testAbort, progressIndicate,
                             [&](uint32_t* row, int32_t count) {
      for (uint32_t& p : std::span(row, static_cast<size_t>(count)))
        p = (p & 0xFF000000u) | uint32_t{table[(p >> 16) & 255]} << 16 |
            uint32_t{table[(p >> 8) & 255]} << 8 | table[p & 255];
    });
  }
  const auto lane = static_cast<uint16_t>(k << 8);
  const frame::Lanes k256 = frame::ChannelLanes(lane, lane, lane);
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
