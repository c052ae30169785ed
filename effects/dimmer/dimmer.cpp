// dimmer: four fades, up from or down to black or white over the effect's duration, by the time of
// the frame or of each field; no parameters.
#include <algorithm>

#include "frame/lanes.h"
#include "frame/plugin.h"

namespace {

constexpr frame::EffectText kEffects[] = {
    {"From black", "This video effect fade the image up from black.", "_1PICON1"},
    {"To Black", "This video effect will fade the image down to black", "_2PICON1"},
    {"From White", "This video effect will fade the image up from white", "_3PICON1"},
    {"To White", "This video effect will fade the image down to white", "_4PICON1"},
};

struct Fade {
  int32_t target;
  bool fromTarget;  // the amount is 1 - t, else t
};
constexpr Fade kFades[] = {{0, true}, {0, false}, {255, true}, {255, false}};

// The share k of 256 of the target: c becomes ((target - c) x k + (c << 8)) >> 8. Towards black
// that is (c x (256 - k)) >> 8, towards white c + (((255 - c) x k) >> 8); both are the high half
// of a 16-bit product with one factor shifted left by 8. The alpha lanes keep all of themselves
// (factor 256) or take no share (factor 0), so alpha comes through as it was.
inline void FadeRow(uint32_t* row, int32_t count, int32_t target, int32_t k) {
  const auto share = static_cast<uint16_t>(k), rest = static_cast<uint16_t>(256 - k);
  if (target == 0) {
    const frame::Lanes keep =
        frame::ChannelLanes(rest, rest, rest) + frame::Lanes{0, 0, 0, 256, 0, 0, 0, 256};
    frame::MapChannelLanes(row, count,
                           [=](frame::Lanes c) { return frame::MulHigh(c << 8, keep); });
  } else {
    const frame::Lanes shares = frame::ChannelLanes(share, share, share);
    const frame::Lanes flip = frame::ChannelLanes(255, 255, 255);
    frame::MapChannelLanes(
        row, count, [=](frame::Lanes c) { return c + frame::MulHigh((c ^ flip) << 8, shares); });
  }
}

// A share k of 256 from an amount of 0 to 1; amounts beyond (a frame outside the effect) act as
// the nearest end.
inline int32_t Share(float amount) {
  return static_cast<int32_t>(std::clamp(amount, 0.0f, 1.0f) * 256.0);
}

// target 0 or 255; the amounts, from 0 to 1, are the target's share in the even and the odd
// memory rows.
int32_t RenderFrame(uint32_t* pixels, int32_t target, int32_t rows, int32_t columns,
                    float amountEven, float amountOdd, TestAbortProc testAbort,
                    ProgressIndicateProc progressIndicate) {
  const int32_t kEven = Share(amountEven), kOdd = Share(amountOdd);
  frame::ForEachCountedRow(pixels, rows, columns, testAbort, progressIndicate,
                           [=](uint32_t* row, int32_t count, int32_t memoryRow) {
    FadeRow(row, count, target, memoryRow % 2 == 0 ? kEven : kOdd);
  });
  return 1;
}

// Without fields both parities take T0; with them the earlier field time goes to the even memory
// rows unless EFFECT_FLAG_FIELD_ORDER is set.
int32_t Render(int32_t index, EffectRecord& record, const frame::Callbacks& callbacks) {
  if (index >= 1 && index <= 4) {
    const Fade& fade = kFades[index - 1];
    const float t0 = frame::T0(record), tHalf = frame::THalf(record);
    float tEven = t0, tOdd = t0;
    if (record.renderFlags & EFFECT_FLAG_FIELDS) {
      const bool swapped = (record.renderFlags & EFFECT_FLAG_FIELD_ORDER) != 0;
      tEven = swapped ? tHalf : t0;
      tOdd = swapped ? t0 : tHalf;
    }
    const auto amount = [&](float t) { return fade.fromTarget ? 1.0f - t : t; };
    RenderFrame(frame::Pixels(record), fade.target, frame::Rows(record), frame::Columns(record),
                amount(tEven), amount(tOdd), callbacks.testAbort, callbacks.progressIndicate);
  }
  frame::SetAlphaKept(record);
  return 0;
}

constexpr frame::Plugin kPlugin = {
    .aboutTitle = "Turn Red,Green, or Blue",
    .aboutCaption = "Turn Red,Green, or Blue",
    .effectKind = EFFECT_KIND_VIDEO_EFFECT,
    .outputMode = OUTPUT_IN_PLACE,
    .effects = kEffects,
    .render = Render,
};

}  // namespace

ZEMLO_PLUGIN(kPlugin)
