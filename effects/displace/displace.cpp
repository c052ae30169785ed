// displace: builds the result from the output channel, each pixel taken from a position shifted by
// the input channel's red (across) and green (up), its colour lightened or darkened by the blue;
// two effects, which repeat or wrap the edges where a shift leaves the picture.
#include <immintrin.h>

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

// Where each pixel of row y from column `from` on takes its colour from, as an index into the
// output channel. A position lies within -size to twice the size: 64 bits hold it whatever the
// picture's size.
template <int32_t edgeMode>
void SourceRow(const uint32_t* in, int32_t y, int32_t from, int32_t W, int32_t H,
               const std::array<int32_t, 256>& shiftX, const std::array<int32_t, 256>& shiftY,
               size_t* sources) {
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
    sources[x] = size_t(sy) * size_t(W) + size_t(sx);
  }
}

#if defined(__x86_64__)
// The output-channel pixels at the eight indices at[0] to at[7]: one span of sixteen pixels
// from the first index when all eight lie in it, as the neighbouring pixels of a smooth map do,
// else one at a time. lastFrom is the pixel count less 16, negative when the picture holds no
// such span.
__attribute__((target("avx2"))) inline __m256i Fetch(const uint32_t* output, const uint32_t* at,
                                                     int32_t lastFrom, int32_t& scattered) {
  const int32_t from = static_cast<int32_t>(at[0]);
  const __m256i offset = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)),
                                          _mm256_set1_epi32(from));
  if (_mm256_testz_si256(offset, _mm256_set1_epi32(~15)) && from <= lastFrom) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(output + from));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(output + from + 8));
    return _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(low, offset)),
                         _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(high, offset)),
                         _mm256_castsi256_ps(_mm256_slli_epi32(offset, 28))));
  }
  ++scattered;
  return _mm256_setr_epi32(static_cast<int32_t>(output[at[0]]), static_cast<int32_t>(output[at[1]]),
                           static_cast<int32_t>(output[at[2]]), static_cast<int32_t>(output[at[3]]),
                           static_cast<int32_t>(output[at[4]]), static_cast<int32_t>(output[at[5]]),
                           static_cast<int32_t>(output[at[6]]),
                           static_cast<int32_t>(output[at[7]]));
}

// c + ((base x k) >> 15) in 16-bit lanes.
template <bool doubled>
__attribute__((target("avx2"))) inline __m256i Light(__m256i c, __m256i base, __m256i k) {
  if constexpr (doubled) base = _mm256_add_epi16(base, base);
  return _mm256_add_epi16(c, _mm256_mulhi_epi16(base, k));
}

// Highlight for eight pixels t and their input pixels p, hl from 0 to 255, in 16-bit lanes:
// (base x k) >> 15 is the high half of base x 2k for hl <= 127, where 2k fits a lane (factor
// 2 hl), else of 2 base x k (factor hl, `doubled`). 255 - c is c with its bits flipped. The
// alpha lanes get k = 0 and stay.
template <bool doubled>
__attribute__((target("avx2"))) inline __m256i Highlight8(__m256i t, __m256i p, __m256i factor) {
  const __m256i h =
      _mm256_sub_epi32(_mm256_set1_epi32(128), _mm256_and_si256(p, _mm256_set1_epi32(255)));
  const __m256i k = _mm256_mullo_epi16(factor, h);  // in the low lane
  const __m256i base = _mm256_xor_si256(t, _mm256_cmpgt_epi32(h, _mm256_set1_epi32(-1)));
  // k of each pixel into its three colour lanes; pixels 0, 1, 4, 5 low, 2, 3, 6, 7 high.
  const __m256i lowK = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, -1, -1, 4, 5, 4, 5, 4, 5, -1, -1, 0, 1, 0,
                                        1, 0, 1, -1, -1, 4, 5, 4, 5, 4, 5, -1, -1);
  const __m256i highK = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, -1, -1, 12, 13, 12, 13, 12, 13, -1, -1,
                                         8, 9, 8, 9, 8, 9, -1, -1, 12, 13, 12, 13, 12, 13, -1, -1);
  const __m256i zero = _mm256_setzero_si256();
  return _mm256_packus_epi16(
      Light<doubled>(_mm256_unpacklo_epi8(t, zero), _mm256_unpacklo_epi8(base, zero),
                     _mm256_shuffle_epi8(k, lowK)),
      Light<doubled>(_mm256_unpackhi_epi8(t, zero), _mm256_unpackhi_epi8(base, zero),
                     _mm256_shuffle_epi8(k, highK)));
}

// A memory row and a column in the low and high 16-bit lanes of every pixel.
__attribute__((target("avx2"))) inline __m256i Lanes(int32_t row, int32_t column) {
  return _mm256_set1_epi32(static_cast<int32_t>(uint32_t(column) << 16 | uint32_t(row)));
}

// The first columns of row y, a multiple of eight, eight pixels a step; returns how many. For
// processors with AVX2, hl from 0 to 255 and frames of at most 16384 on a side whose largest
// shifts lie within the picture (0 <= mX <= W, 0 <= mY <= H; the dialog's ranges give no
// other): a position, within -size to twice the size, then fits a 16-bit lane, the memory row
// in the low lane and the column in the high one. The shift m - ((v x 2 x m) >> 8) takes
// (v x 2 x m) >> 8 as the high half of (v << 8) x 2m. Repeat clamps the position to the
// picture; wrap steps it once up or down, as the shift taken modulo size and one step back do.
template <int32_t edgeMode, bool doubled>
__attribute__((target("avx2"))) int32_t RowAvx2(const uint32_t* in, const uint32_t* output,
                                                uint32_t* out, int32_t y, int32_t W, int32_t H,
                                                int32_t mX, int32_t mY, int32_t hl,
                                                int32_t& scattered) {
  const __m256i twoM = Lanes(2 * mY, 2 * mX), size = Lanes(H, W);
  const __m256i last = Lanes(H - 1, W - 1), stride = Lanes(W, 1), step = Lanes(0, 8);
  const __m256i factor = _mm256_set1_epi32(doubled ? hl : 2 * hl), zero = _mm256_setzero_si256();
  // The place of each pixel plus the largest shifts.
  __m256i place = _mm256_add_epi32(
      Lanes(y + mY, mX),
      _mm256_setr_epi32(0, 1 << 16, 2 << 16, 3 << 16, 4 << 16, 5 << 16, 6 << 16, 7 << 16));
  // green << 8 in the row lane, red << 8 in the column lane
  const __m256i levelBytes =
      _mm256_setr_epi8(-1, 1, -1, 2, -1, 5, -1, 6, -1, 9, -1, 10, -1, 13, -1, 14, -1, 1, -1, 2, -1,
                       5, -1, 6, -1, 9, -1, 10, -1, 13, -1, 14);
  const int32_t lastFrom = W * H - 16;
  // Where the last row's lookups scattered (a quarter of its steps or more), the rows within
  // the largest shift are all in use: fetch the one the next rows bring into use ahead, which
  // the processor's own prefetching does not foresee.
  if (scattered > W / 32) {
    const uint32_t* ahead = output + size_t(std::min(H - 1, y + mY + 2)) * size_t(W);
    for (int32_t i = 0; i < W; i += 16)
      _mm_prefetch(reinterpret_cast<const char*>(ahead + i), _MM_HINT_T0);
  }
  scattered = 0;
  // Positions a run of pixels first, then lookups and highlight, so that many lookups are under
  // way at once.
  constexpr int32_t kRun = 256;
  alignas(32) uint32_t sources[kRun];
  const int32_t end = W & ~7;
  for (int32_t from = 0; from < end; from += kRun) {
    const int32_t count = std::min(kRun, end - from);
    for (int32_t i = 0; i < count; i += 8, place = _mm256_add_epi16(place, step)) {
      const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + from + i));
      __m256i at =
          _mm256_sub_epi16(place, _mm256_mulhi_epu16(_mm256_shuffle_epi8(p, levelBytes), twoM));
      if constexpr (edgeMode == kWrap) {
        const __m256i below = _mm256_and_si256(_mm256_cmpgt_epi16(zero, at), size);
        const __m256i beyond = _mm256_and_si256(_mm256_cmpgt_epi16(at, last), size);
        at = _mm256_sub_epi16(_mm256_add_epi16(at, below), beyond);
      } else {
        at = _mm256_min_epi16(_mm256_max_epi16(at, zero), last);
      }
      _mm256_store_si256(reinterpret_cast<__m256i*>(sources + i), _mm256_madd_epi16(at, stride));
    }
    for (int32_t i = 0; i < count; i += 8) {
      const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + from + i));
      const __m256i t = Fetch(output, sources + i, lastFrom, scattered);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + from + i),
                          Highlight8<doubled>(t, p, factor));
    }
  }
  return end;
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
#if defined(__x86_64__)
  // RowAvx2 takes the rows' first columns.
  const bool wide = touch && __builtin_cpu_supports("avx2") && hl >= 0 && hl <= 255 && mX >= 0 &&
                    mX <= W && mY >= 0 && mY <= H && W <= 16384 && H <= 16384;
  int32_t scattered = 0;  // the last row's steps whose lookups scattered
#endif
  // The source positions of the rest of a row first, then the lookups, so that many are under
  // way at once.
  std::vector<size_t> sources(touch ? size_t(W) : 0);
  for (int32_t y = 0; y < H; ++y) {
    if (progressIndicate) progressIndicate(y, H - 1);
    if (testAbort && testAbort()) return 0;
    if (!touch) continue;
    const uint32_t* in = input + size_t(y) * size_t(W);
    uint32_t* out = dest + size_t(y) * size_t(W);
    int32_t x = 0;
#if defined(__x86_64__)
    if (wide) {
      const auto row = edgeMode == kWrap
                           ? (hl < 128 ? RowAvx2<kWrap, false> : RowAvx2<kWrap, true>)
                           : (hl < 128 ? RowAvx2<kRepeat, false> : RowAvx2<kRepeat, true>);
      x = row(in, output, out, y, W, H, mX, mY, hl, scattered);
    }
#endif
    if (edgeMode == kWrap)
      SourceRow<kWrap>(in, y, x, W, H, shiftX, shiftY, sources.data());
    else
      SourceRow<kRepeat>(in, y, x, W, H, shiftX, shiftY, sources.data());
    for (; x < W; ++x) out[x] = Highlight(output[sources[x]], in[x] & 255, hl);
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
