// displace: builds the result from the output channel, each pixel taken from a position shifted by
// the input channel's red (across) and green (up), its colour lightened or darkened by the blue;
// two effects, which repeat or wrap the edges where a shift leaves the picture.
#include <algorithm>
#include <array>
#include <vector>

#include "frame/transition.h"

namespace {

constexpr frame::EffectText kEffects[] = {
    {"Displace Repeat Edges",
     "This transition uses the input image as a displacement map applied to the output image. "
     "The edge pixels are repeated for overlap.",
     "_1PICON1"},
    {"Displace Wrap Edges",
     "This transition uses the input image as a displacement map applied to the output image. "
     "The edge pixels are wraped around.",
     "_2PICON1"},
};

constexpr frame::ParamTables kParams = {
    .minValues = {0, 0, 0, 0, 0, 0},
    .maxValues = {100, 100, 100, 100, 100, 0},
    .startValues = {3, 3, 50, 0, 0, 0},
    .endValues = {3, 3, 50, 0, 0, 0},
    .paramNames = {"Max X displacement", "Max Y displacement", "Highlight Strength", "", "", ""},
    .paramFlags = {0, 0, 0, 0, 0, 0},
};

constexpr int32_t kRepeat = 0, kWrap = 1;

// The shift of a channel value v: m - ((v x 2 x m) >> 8), 0 for v = 128. Repeat mode holds it
// within +-size, which clamps to the same edge; wrap mode takes it modulo size, from 0 to
// size - 1, so that one step back brings every position inside, also for shifts beyond the
// picture (maxima beyond the dialog's range).
std::array<int32_t, 256> Shifts(int32_t m, int32_t size, int32_t edgeMode) {
  std::array<int32_t, 256> shifts{};
  for (int64_t v = 0; v < 256; ++v) {
    const int64_t shift = m - ((v * 2 * m) >> 8);
    shifts[v] = static_cast<int32_t>(edgeMode == kWrap ? (shift % size + size) % size
                                                       : std::clamp<int64_t>(shift, -size, size));
  }
  return shifts;
}

// Every colour c under the highlight of every input blue: h = 128 - blue, k = hl x h, darker
// c + ((c x k) >> 15) for h < 0, lighter c + (((255 - c) x k) >> 15) otherwise.
using Highlights = std::vector<std::array<uint8_t, 256>>;  // [blue][c]
Highlights MakeHighlights(int32_t hl) {
  Highlights highlights(256);
  for (int64_t blue = 0; blue < 256; ++blue) {
    const int64_t h = 128 - blue, k = hl * h;
    for (int64_t c = 0; c < 256; ++c)
      highlights[blue][c] =
          static_cast<uint8_t>((h < 0 ? c + ((c * k) >> 15) : c + (((255 - c) * k) >> 15)) & 255);
  }
  return highlights;
}

// MX, MY: the largest shift in percent of the width and the height; HS: the highlight in percent.
int32_t RenderFrame(float MX, float MY, float HS, int32_t edgeMode, const uint32_t* input,
                    const uint32_t* output, uint32_t* dest, int32_t rows, int32_t columns,
                    TestAbortProc testAbort, ProgressIndicateProc progressIndicate) {
  const int32_t W = columns, H = rows;
  const bool touch = W > 0 && H > 0 && input && output && dest;
  std::array<int32_t, 256> shiftX{}, shiftY{};
  Highlights highlights;
  std::vector<size_t> sources(touch ? size_t(W) : 0);
  if (touch) {
    shiftX = Shifts(frame::TruncateToInt32(W * double(MX) / 100.0), W, edgeMode);
    shiftY = Shifts(frame::TruncateToInt32(H * double(MY) / 100.0), H, edgeMode);
    highlights = MakeHighlights(frame::TruncateToInt32(HS * 255.0 / 100.0));
  }
  for (int32_t y = 0; y < H; ++y) {
    if (progressIndicate) progressIndicate(y, H - 1);
    if (testAbort && testAbort()) return 0;
    if (!touch) continue;
    const uint32_t* in = input + size_t(y) * size_t(W);
    uint32_t* out = dest + size_t(y) * size_t(W);
    // The source positions of the whole row first, then the lookups, so that many are under way
    // at once.
    for (int32_t x = 0; x < W; ++x) {
      const uint32_t p = in[x];
      // 64 bits: a position up to twice the picture's size.
      int64_t sx = int64_t{x} + shiftX[p >> 16 & 255], sy = int64_t{y} + shiftY[p >> 8 & 255];
      if (edgeMode == kWrap) {
        sx -= sx >= W ? W : 0;
        sy -= sy >= H ? H : 0;
      } else {
        sx = std::clamp<int64_t>(sx, 0, W - 1);
        sy = std::clamp<int64_t>(sy, 0, H - 1);
      }
      sources[x] = size_t(sy) * size_t(W) + size_t(sx);
    }
    for (int32_t x = 0; x < W; ++x) {
      const uint32_t t = output[sources[x]];
      const auto& shade = highlights[in[x] & 255];
      out[x] = (t & 0xFF000000u) | uint32_t{shade[t >> 16 & 255]} << 16 |
               uint32_t{shade[t >> 8 & 255]} << 8 | shade[t & 255];
    }
  }
  if (progressIndicate) progressIndicate(H, H);
  return 1;
}

int32_t Render(int32_t index, EffectRecord& record, const frame::Callbacks& callbacks) {
  return frame::RenderTransition<3>(record, [&](const auto& v, const frame::TransitionImages& i) {
    RenderFrame(v[0], v[1], v[2], index == 2 ? kWrap : kRepeat, i.input, i.output, i.dest, i.rows,
                i.columns, callbacks.testAbort, callbacks.progressIndicate);
  });
}

constexpr frame::Plugin kPlugin = {
    .aboutTitle = "Displace Transition.",
    .aboutCaption = "Displace transition",
    .effectKind = EFFECT_KIND_TRANSITION,
    .outputMode = OUTPUT_TO_DEST,
    .effects = kEffects,
    .paramCount = 3,
    .params = &kParams,
    .dialogTitle = "Displace Transition",
    .render = Render,
};

}  // namespace

ZEMLO_PLUGIN(kPlugin)
