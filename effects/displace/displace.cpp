// displace: builds the result from the output channel, each pixel taken from a position shifted by
// the input channel's red (across) and green (up), its colour lightened or darkened by the blue;
// two effects, which repeat or wrap the edges where a shift leaves the picture.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdlib>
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

// The colour channels of t under the highlight of an input blue: h = 128 - blue, k = hl x h,
// darker c + ((c x k) >> 15) for h < 0, lighter c + (((255 - c) x k) >> 15) otherwise; alpha
// stays. 64 bits, for strengths beyond the dialog's range.
inline uint32_t Highlight(uint32_t t, uint32_t blue, int64_t hl) {
  const int64_t h = 128 - int64_t{blue}, k = hl * h;
  uint32_t result = t & 0xFF000000u;
  for (int shift : {16, 8, 0}) {
    const int64_t c = t >> shift & 255;
    result |=
        static_cast<uint32_t>((h < 0 ? c + ((c * k) >> 15) : c + (((255 - c) * k) >> 15)) & 255)
        << shift;
  }
  return result;
}

// The same for four pixels in 16-bit lanes, for hl from 0 to 255: |k| <= 32640 fits a lane and
// (base x k) >> 15 is the high half of (2 x base) x k. The alpha lanes get k = 0 and stay.
inline __m128i Highlight4(__m128i t, __m128i input, __m128i hl) {
  const __m128i zero = _mm_setzero_si128();
  __m128i blue = _mm_and_si128(input, _mm_set1_epi32(255));
  blue = _mm_packs_epi32(blue, blue);                    // b0 b1 b2 b3 (twice)
  const __m128i pairs = _mm_unpacklo_epi16(blue, blue);  // b0 b0 b1 b1 b2 b2 b3 b3
  const __m128i colours = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  const auto light = [&](__m128i c, __m128i blues) {
    const __m128i h = _mm_sub_epi16(_mm_set1_epi16(128), blues);
    const __m128i k = _mm_and_si128(_mm_mullo_epi16(hl, h), colours);
    const __m128i darker = _mm_cmpgt_epi16(zero, h);
    const __m128i base = _mm_or_si128(
        _mm_and_si128(darker, c), _mm_andnot_si128(darker, _mm_sub_epi16(_mm_set1_epi16(255), c)));
    return _mm_add_epi16(c, _mm_mulhi_epi16(_mm_add_epi16(base, base), k));
  };
  return _mm_packus_epi16(light(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi32(pairs, pairs)),
                          light(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi32(pairs, pairs)));
}

// Where each pixel of row y takes its colour from, as an index into the output channel. A
// position lies within -size to twice the size: 64 bits hold it whatever the picture's size.
template <int32_t edgeMode, class Index>
void SourceRow(const uint32_t* in, int32_t y, int32_t from, int32_t W, int32_t H,
               const std::array<int32_t, 256>& shiftX, const std::array<int32_t, 256>& shiftY,
               Index* sources) {
  for (int32_t x = from; x < W; ++x) {
    const uint32_t p = in[x];
    int64_t sx = int64_t{x} + shiftX[p >> 16 & 255], sy = int64_t{y} + shiftY[p >> 8 & 255];
    if constexpr (edgeMode == kWrap) {
      sx -= sx >= W ? W : 0;
      sy -= sy >= H ? H : 0;
    } else {
      sx = std::clamp<int64_t>(sx, 0, W - 1);
      sy = std::clamp<int64_t>(sy, 0, H - 1);
    }
    sources[x] = static_cast<Index>(size_t(sy) * size_t(W) + size_t(sx));
  }
}

#if defined(__x86_64__)
// SourceRow eight pixels a step, for processors with AVX2 and frames whose largest shifts lie
// within the picture (|mX| <= W, |mY| <= H; the dialog's ranges give no other) and whose pixel
// count is below 2^31. The shift m - ((v x 2 x m) >> 8) is formed in 32 bits (|v x 2 x m| <=
// 510 x 2^22); repeat mode clamps x + shift to the picture, as the shift held within +-size
// does; wrap mode brings x + shift, within -size to twice the size, inside by one step up or
// down: (x + shift) mod size, as the shift taken modulo size and one step back give.
template <int32_t edgeMode>
__attribute__((target("avx2"))) inline __m256i Inside(__m256i at, __m256i size, __m256i last) {
  const __m256i zero = _mm256_setzero_si256();
  if constexpr (edgeMode == kWrap) {
    at = _mm256_add_epi32(at, _mm256_and_si256(_mm256_cmpgt_epi32(zero, at), size));
    return _mm256_sub_epi32(at, _mm256_and_si256(_mm256_cmpgt_epi32(at, last), size));
  } else {
    return _mm256_min_epi32(_mm256_max_epi32(at, zero), last);
  }
}

// The first columns of a row, a multiple of eight, as SourceRow gives them; returns how many.
template <int32_t edgeMode>
__attribute__((target("avx2"))) int32_t SourceRowAvx2(const uint32_t* in, int32_t y, int32_t W,
                                                      int32_t H, int32_t mX, int32_t mY,
                                                      uint32_t* sources) {
  const __m256i byte = _mm256_set1_epi32(255);
  const __m256i mX8 = _mm256_set1_epi32(mX), mY8 = _mm256_set1_epi32(mY);
  const __m256i twoMX = _mm256_set1_epi32(2 * mX), twoMY = _mm256_set1_epi32(2 * mY);
  const __m256i W8 = _mm256_set1_epi32(W), H8 = _mm256_set1_epi32(H);
  const __m256i lastX = _mm256_set1_epi32(W - 1), lastY = _mm256_set1_epi32(H - 1);
  const __m256i y8 = _mm256_set1_epi32(y), steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  int32_t x = 0;
  for (; x + 8 <= W; x += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
    const __m256i red = _mm256_and_si256(_mm256_srli_epi32(p, 16), byte);
    const __m256i green = _mm256_and_si256(_mm256_srli_epi32(p, 8), byte);
    const __m256i sx = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_set1_epi32(x), steps),
        _mm256_sub_epi32(mX8, _mm256_srai_epi32(_mm256_mullo_epi32(red, twoMX), 8)));
    const __m256i sy = _mm256_add_epi32(
        y8, _mm256_sub_epi32(mY8, _mm256_srai_epi32(_mm256_mullo_epi32(green, twoMY), 8)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sources + x),
                        _mm256_add_epi32(_mm256_mullo_epi32(Inside<edgeMode>(sy, H8, lastY), W8),
                                         Inside<edgeMode>(sx, W8, lastX)));
  }
  return x;
}
#endif

// MX, MY: the largest shift in percent of the width and the height; HS: the highlight in percent.
int32_t RenderFrame(float MX, float MY, float HS, int32_t edgeMode, const uint32_t* input,
                    const uint32_t* output, uint32_t* dest, int32_t rows, int32_t columns,
                    TestAbortProc testAbort, ProgressIndicateProc progressIndicate) {
  const int32_t W = columns, H = rows;
  const bool touch = W > 0 && H > 0 && input && output && dest;
  std::array<int32_t, 256> shiftX{}, shiftY{};
  int32_t mX = 0, mY = 0, hl = 0;
  if (touch) {
    mX = frame::TruncateToInt32(W * double(MX) / 100.0);
    mY = frame::TruncateToInt32(H * double(MY) / 100.0);
    shiftX = Shifts(mX, W, edgeMode);
    shiftY = Shifts(mY, H, edgeMode);
    hl = frame::TruncateToInt32(HS * 255.0 / 100.0);
  }
  bool wide = false;  // SourceRowAvx2 takes the frame
#if defined(__x86_64__)
  wide = touch && __builtin_cpu_supports("avx2") && std::abs(int64_t{mX}) <= W &&
         std::abs(int64_t{mY}) <= H && W < (1 << 22) && int64_t{W} * H < INT32_MAX;
#endif
  std::vector<size_t> sources(touch && !wide ? size_t(W) : 0);
  std::vector<uint32_t> narrowSources(wide ? size_t(W) : 0);
  // The source positions of the whole row first, then the lookups, so that many are under way
  // at once.
  const auto lookUp = [&](const uint32_t* in, uint32_t* out, const auto* sourceAt) {
    int32_t x = 0;
    if (hl >= 0 && hl <= 255) {
      const __m128i hl16 = _mm_set1_epi16(static_cast<int16_t>(hl));
      for (; x + 4 <= W; x += 4) {
        const __m128i t = _mm_set_epi32(static_cast<int32_t>(output[sourceAt[x + 3]]),
                                        static_cast<int32_t>(output[sourceAt[x + 2]]),
                                        static_cast<int32_t>(output[sourceAt[x + 1]]),
                                        static_cast<int32_t>(output[sourceAt[x]]));
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), Highlight4(t, p, hl16));
      }
    }
    for (; x < W; ++x) out[x] = Highlight(output[sourceAt[x]], in[x] & 255, hl);
  };
  for (int32_t y = 0; y < H; ++y) {
    if (progressIndicate) progressIndicate(y, H - 1);
    if (testAbort && testAbort()) return 0;
    if (!touch) continue;
    const uint32_t* in = input + size_t(y) * size_t(W);
    uint32_t* out = dest + size_t(y) * size_t(W);
#if defined(__x86_64__)
    if (wide) {
      uint32_t* const at = narrowSources.data();
      if (edgeMode == kWrap)
        SourceRow<kWrap>(in, y, SourceRowAvx2<kWrap>(in, y, W, H, mX, mY, at), W, H, shiftX, shiftY,
                         at);
      else
        SourceRow<kRepeat>(in, y, SourceRowAvx2<kRepeat>(in, y, W, H, mX, mY, at), W, H, shiftX,
                           shiftY, at);
      lookUp(in, out, at);
      continue;
    }
#endif
    if (edgeMode == kWrap)
      SourceRow<kWrap>(in, y, 0, W, H, shiftX, shiftY, sources.data());
    else
      SourceRow<kRepeat>(in, y, 0, W, H, shiftX, shiftY, sources.data());
    lookUp(in, out, sources.data());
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
