// The row span kernel behind RenderSpan and its field forms, in SPAN_LANES lanes of doubles. It is
// included once per instruction set (footprint_spans.cpp, footprint_spans_wide.cpp), with
// SPAN_LANES and SPAN_ROW_ALL, SPAN_ROW_ODD, SPAN_ROW_EVEN (the names of the three row routines)
// defined; everything else it defines lies in an unnamed namespace, so that no code of one
// instruction set is shared with the other.
//
// Each lane is one destination pixel, computed with the very operations of the per-pixel routine,
// in its order. A lane is finished here when the pixel's footprint holds at most one centre and
// its three-point sample lies wholly inside the picture; every other pixel is left to the
// per-pixel routine.
#include <emmintrin.h>
#if SPAN_LANES == 4
#include <immintrin.h>
#endif

#include <cstdint>
#include <cstring>

#include "geometry/footprint_sampling.h"
#include "geometry/quad_mapping.h"
#include "geometry/triangle_sampling.h"

namespace geometry {

namespace {

constexpr int kLanes = SPAN_LANES;
using Doubles = double __attribute__((vector_size(8 * kLanes)));
using Mask = decltype(Doubles{} < Doubles{});
using Ints = __m128i;  // 32-bit lanes, the first kLanes of them in use

// The widest frame the kernel takes: its lines of corners are kept for kMaxColumns + 1 grid
// points, and every pixel offset stays below 2^31.
constexpr int32_t kMaxColumns = 8192;

[[gnu::always_inline]] inline Doubles Splat(double d) {
  Doubles v;
  for (int l = 0; l < kLanes; ++l) v[l] = d;  // each lane the same bits (-0 stays -0)
  return v;
}

[[gnu::always_inline]] inline Doubles Load(const double* at) {
  Doubles v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

[[gnu::always_inline]] inline Doubles Min(Doubles a, Doubles b) { return b < a ? b : a; }
[[gnu::always_inline]] inline Doubles Max(Doubles a, Doubles b) { return a < b ? b : a; }

#if SPAN_LANES == 4
// floor(f) exactly (the sign of a zero aside, which no caller sees).
[[gnu::always_inline]] inline Doubles Floor(Doubles f) {
  return reinterpret_cast<Doubles>(_mm256_floor_pd(reinterpret_cast<__m256d>(f)));
}
// Whole numbers within 32 bits as integers; truncated toward 0 otherwise.
[[gnu::always_inline]] inline Ints Truncate(Doubles d) {
  return _mm256_cvttpd_epi32(reinterpret_cast<__m256d>(d));
}
[[gnu::always_inline]] inline Doubles ToDoubles(Ints i) {
  return reinterpret_cast<Doubles>(_mm256_cvtepi32_pd(i));
}
[[gnu::always_inline]] inline Ints Gather(const uint32_t* pixels, Ints at) {
  alignas(16) uint32_t i[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(i), at);
  return _mm_set_epi32(static_cast<int>(pixels[i[3]]), static_cast<int>(pixels[i[2]]),
                       static_cast<int>(pixels[i[1]]), static_cast<int>(pixels[i[0]]));
}
[[gnu::always_inline]] inline void Store(uint32_t* to, Ints v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
}
[[gnu::always_inline]] inline int Bits(Mask m) {
  return _mm256_movemask_pd(reinterpret_cast<__m256d>(m));
}
// Bits kShift to kShift + 7 of each lane as a whole number.
template <int kShift>
[[gnu::always_inline]] inline Ints Bits8(Ints pixel) {
  if constexpr (kShift == 24) return _mm_srli_epi32(pixel, 24);
  constexpr char b = kShift / 8, z = -128;
  return _mm_shuffle_epi8(pixel, _mm_setr_epi8(b, z, z, z, char(b + 4), z, z, z, char(b + 8), z, z,
                                               z, char(b + 12), z, z, z));
}
// Channels (each from 0 to 255 in the lanes in use) packed into pixels 0xAARRGGBB.
[[gnu::always_inline]] inline Ints Pack(Ints a, Ints r, Ints g, Ints b) {
  const Ints bytes = _mm_packus_epi16(_mm_packus_epi32(b, g), _mm_packus_epi32(r, a));
  return _mm_shuffle_epi8(bytes,
                          _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
}
#else
// floor(f) exactly for |f| < 2^51 (the sign of a zero aside, which no caller sees); larger
// values give a value at least as large in size. 1.5 x 2^52 added rounds to a whole number.
[[gnu::always_inline]] inline Doubles Floor(Doubles f) {
  const Doubles round = Splat(6755399441055744.0);
  const Doubles r = (f + round) - round;
  return r > f ? r - 1.0 : r;
}
[[gnu::always_inline]] inline Ints Truncate(Doubles d) {
  return _mm_cvttpd_epi32(reinterpret_cast<__m128d>(d));
}
[[gnu::always_inline]] inline Doubles ToDoubles(Ints i) {
  return reinterpret_cast<Doubles>(_mm_cvtepi32_pd(i));
}
[[gnu::always_inline]] inline Ints Gather(const uint32_t* pixels, Ints at) {
  const auto first = static_cast<uint32_t>(_mm_cvtsi128_si32(at));
  const auto second = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(at, 4)));
  return _mm_set_epi32(0, 0, static_cast<int>(pixels[second]), static_cast<int>(pixels[first]));
}
[[gnu::always_inline]] inline void Store(uint32_t* to, Ints v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), v);
}
[[gnu::always_inline]] inline int Bits(Mask m) {
  return _mm_movemask_pd(reinterpret_cast<__m128d>(m));
}
template <int kShift>
[[gnu::always_inline]] inline Ints Bits8(Ints pixel) {
  if constexpr (kShift == 24) return _mm_srli_epi32(pixel, 24);
  if constexpr (kShift != 24 && kShift != 0) pixel = _mm_srli_epi32(pixel, kShift);
  return _mm_and_si128(pixel, _mm_set1_epi32(255));
}
[[gnu::always_inline]] inline Ints Pack(Ints a, Ints r, Ints g, Ints b) {
  return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(a, 24), _mm_slli_epi32(r, 16)),
                      _mm_or_si128(_mm_slli_epi32(g, 8), b));
}
#endif
constexpr int kAllLanes = (1 << kLanes) - 1;

// The pixels at the offsets of the lanes (whole numbers, each in the picture): in four lanes read
// at once where they follow one another, as they do wherever the picture is not turned much.
[[gnu::always_inline]] inline Ints PixelsAt(const uint32_t* pixels, Doubles offset) {
  if constexpr (kLanes < 4) return Gather(pixels, Truncate(offset));
  Doubles next;  // the offsets that follow the first
  for (int l = 0; l < kLanes; ++l) next[l] = l;
  const double first = offset[0];
  if (Bits(offset == Splat(first) + next) != kAllLanes) return Gather(pixels, Truncate(offset));
  Ints run = _mm_setzero_si128();
  std::memcpy(&run, pixels + static_cast<size_t>(first), sizeof(uint32_t) * kLanes);
  return run;
}

// Channel bits of a pixel (from bit kShift, 8 bits) as a double.
template <int kShift>
[[gnu::always_inline]] inline Doubles Channel(Ints pixel) {
  return ToDoubles(Bits8<kShift>(pixel));
}

// The output channel, truncated. The per-pixel routine limits it to 0 .. 255 first; a value of
// these rules lies within 0 .. 255 up to a rounding far below 1, which truncates to the same
// whole number, so the limits are left out here.
[[gnu::always_inline]] inline Ints Output(Doubles c) { return Truncate(c); }

// (x, y) through m for the x of each lane and one y (its products with m taken once): the sums
// in ProjectPoint's order. A quotient by a w of exactly 1 is its dividend, so the divisions are
// left out when every lane's w is 1.
struct RowMapping {
  Doubles m00, m01, m02, m10y, m11y, m12y, m20, m21, m22;
  RowMapping(const Matrix& m, double y)
      : m00(Splat(m[0][0])),
        m01(Splat(m[0][1])),
        m02(Splat(m[0][2])),
        m10y(Splat(m[1][0] * y)),
        m11y(Splat(m[1][1] * y)),
        m12y(Splat(m[1][2] * y)),
        m20(Splat(m[2][0])),
        m21(Splat(m[2][1])),
        m22(Splat(m[2][2])) {}
  [[gnu::always_inline]] void Project(Doubles x, Doubles* X, Doubles* Y) const {
    const Doubles w = (m02 * x + m12y) + m22;
    *X = (m00 * x + m10y) + m20;
    *Y = (m01 * x + m11y) + m21;
    if (Bits(w == 1.0) != kAllLanes) *X = *X / w, *Y = *Y / w;
  }
};

// A line of footprint corners: grid points (i - 0.5, k - 0.5) through the pass's inverse mapping,
// for i from lo to hi, kept while the mapping (its generation) and k stay.
struct CornerLine {
  uint64_t generation = 0;
  int32_t k = 0, lo = 1, hi = 0;
  double x[kMaxColumns + 1 + kLanes], y[kMaxColumns + 1 + kLanes];
};
CornerLine g_lines[2];

// Grid points from..to of line k (and up to kLanes - 1 more, which the padding takes).
void ProjectLine(CornerLine& line, int32_t k, int32_t from, int32_t to, const Matrix& m) {
  const RowMapping row(m, k - 0.5);
  Doubles gi;  // i of each lane, whole numbers
  for (int l = 0; l < kLanes; ++l) gi[l] = from + l;
  for (int32_t i = from; i <= to; i += kLanes, gi += double(kLanes)) {
    Doubles px, py;
    row.Project(gi - 0.5, &px, &py);
    std::memcpy(&line.x[i], &px, sizeof px);
    std::memcpy(&line.y[i], &py, sizeof py);
  }
}

// Line k holding at least the grid points lo..hi; what it already holds for the same mapping
// and k is kept (computing a point again gives the same value).
CornerLine& LineOf(int32_t k, int32_t lo, int32_t hi, uint64_t generation, const Matrix& m) {
  CornerLine& line = g_lines[k & 1];
  if (line.generation != generation || line.k != k || line.lo > line.hi) {
    ProjectLine(line, k, lo, hi, m);
    line.generation = generation, line.k = k, line.lo = lo, line.hi = hi;
    return line;
  }
  if (lo < line.lo) ProjectLine(line, k, lo, line.lo - 1, m), line.lo = lo;
  if (hi > line.hi) ProjectLine(line, k, line.hi + 1, hi, m), line.hi = hi;
  return line;
}

template <FieldRows kRows>
void Row(int32_t first, int32_t last, int32_t y, int32_t columns, int32_t rows,
         const uint32_t* pixels, uint32_t* destPixels) {
  constexpr auto kPixel = kRows == FieldRows::kAll   ? RenderPixel
                          : kRows == FieldRows::kOdd ? RenderPixelOddField
                                                     : RenderPixelEvenField;
  if (first < 0) first = 0;
  if (last > columns - 1) last = columns - 1;
  if (first > last || y < 0 || y >= rows) return;
  if (columns > kMaxColumns || int64_t{rows} * columns > INT32_MAX) {
    for (int32_t x = first; x <= last; ++x)
      kPixel(x, y, columns, rows, pixels, destPixels, nullptr);
    return;
  }
  const Matrix& m = PassMapping().inverseMap;
  const uint64_t generation = PassGeneration();
  // Corners (x, y), (x + 1, y), (x + 1, y + 1), (x, y + 1) of the grid for pixel x.
  const CornerLine& upper = LineOf(y, first, last + 1, generation, m);
  const CornerLine& lower = LineOf(y + 1, first, last + 1, generation, m);

  const RowMapping centres(m, y);
  constexpr double kDy = kRows == FieldRows::kAll ? 1 : 2;
  const Doubles lastInside = Splat(columns - 2.0), lowRow = Splat(kDy),
                highRow = Splat(rows - 1.0 - kDy);
  const Doubles columnsD = Splat(columns), one = Splat(1.0), zero = Splat(0.0);
  constexpr double kNear = 1048576.0, kSlack = 1e-6;
  const Doubles near = Splat(kNear), farLeft = Splat(-kNear);
  Doubles xd;  // x of each lane, whole numbers
  for (int l = 0; l < kLanes; ++l) xd[l] = first + l;
  uint32_t* destRow = destPixels + static_cast<size_t>(y) * static_cast<size_t>(columns);

  for (int32_t x = first; x <= last; x += kLanes, xd += double(kLanes)) {
    // The centre in the source.
    Doubles u, v;
    centres.Project(xd, &u, &v);

    // At most one centre in the footprint: a bounding box (with its slack) near the picture that
    // no whole number crosses either way, floor(max + slack) <= ceil(min - slack), that is
    // min - slack > floor(max + slack) - 1. (A corner that is not finite fails the box; such
    // pixels go to the per-pixel routine.)
    const Doubles c0x = Load(&upper.x[x]), c0y = Load(&upper.y[x]);
    const Doubles c1x = Load(&upper.x[x + 1]), c1y = Load(&upper.y[x + 1]);
    const Doubles c2x = Load(&lower.x[x + 1]), c2y = Load(&lower.y[x + 1]);
    const Doubles c3x = Load(&lower.x[x]), c3y = Load(&lower.y[x]);
    const Doubles minX = Min(Min(c0x, c1x), Min(c2x, c3x));
    const Doubles maxX = Max(Max(c0x, c1x), Max(c2x, c3x));
    const Doubles minY = Min(Min(c0y, c1y), Min(c2y, c3y));
    const Doubles maxY = Max(Max(c0y, c1y), Max(c2y, c3y));
    Mask fast = (xd <= Splat(last)) & (minX >= farLeft) & (maxX <= near) & (minY >= farLeft) &
                (maxY <= near) & (minX - kSlack > Floor(maxX + kSlack) - 1.0) &
                (minY - kSlack > Floor(maxY + kSlack) - 1.0);

    // The three-point sample at the centre, when its three pixels lie inside the picture (the
    // nearest one at least one column and one step of rows from every edge).
    const Doubles i0 = Floor(u + 0.5);
    Doubles j0 = Floor(v + 0.5);
    const Doubles dx = u < i0 ? -one : one;
    Doubles dy;
    if constexpr (kRows == FieldRows::kAll) {
      dy = v < j0 ? -one : one;
    } else {
      const Mask odd = (j0 - Floor(j0 * 0.5) * 2.0) != 0.0;
      const Mask move = kRows == FieldRows::kEven ? odd : ~odd;
      j0 = move ? (v < j0 ? j0 - 1.0 : j0 + 1.0) : j0;
      dy = v < j0 ? one * -2.0 : one * 2.0;
    }
    fast &= (i0 >= one) & (i0 <= lastInside) & (j0 >= lowRow) & (j0 <= highRow);
    if (Bits(fast) == 0) {
      for (int32_t i = x; i < x + kLanes && i <= last; ++i)
        kPixel(i, y, columns, rows, pixels, destPixels, nullptr);
      continue;
    }
    // Lanes not fast read pixel 0.
    const Doubles offset0 = fast ? j0 * columnsD + i0 : zero;
    const Ints p0 = PixelsAt(pixels, offset0);
    const Ints p1 = PixelsAt(pixels, fast ? offset0 + dx : zero);
    const Ints p2 = PixelsAt(pixels, fast ? (j0 + dy) * columnsD + i0 : zero);
    const Doubles a0 = Channel<24>(p0), a1 = Channel<24>(p1), a2 = Channel<24>(p2);
    const Mask has0 = a0 > zero, has1 = a1 > zero, has2 = a2 > zero, hasAll = has0 & has1 & has2;
    const bool ruleOne = Bits(hasAll | ~fast) == kAllLanes;
    const Doubles du = u - i0, dv = v - j0;
    const Doubles wx = dx < zero ? -du : du;
    Doubles wy = dy < zero ? -dv : dv;
    if constexpr (kRows != FieldRows::kAll) wy = wy * 0.5;
    // One colour channel by the first rule whose alphas hold: where a lane's three alphas are not
    // all above 0, the later rules are applied from the last up, each earlier one taking over.
    const auto mix = [&]<int kShift>() {
      const Doubles c0 = Channel<kShift>(p0), c1 = Channel<kShift>(p1), c2 = Channel<kShift>(p2);
      const Doubles all = (c2 - c0) * wy + (c1 - c0) * wx + c0;
      if (ruleOne) return all;
      const Doubles m = (c1 + c2) / 2.0;
      Doubles c = has2 ? c2 : zero;
      c = has1 ? c1 : c;
      c = has0 ? c0 : c;
      c = has1 & has2 ? (c2 - m) * wy + (c1 - m) * wx + m : c;
      c = has0 & has2 ? (c2 - c0) * wy + c0 : c;
      c = has0 & has1 ? (c1 - c0) * wx + c0 : c;
      return hasAll ? all : c;
    };
    const Ints out =
        Pack(Output((a2 - a0) * wy + (a1 - a0) * wx + a0), Output(mix.template operator()<16>()),
             Output(mix.template operator()<8>()), Output(mix.template operator()<0>()));
    const int bits = Bits(fast);
    if (bits == kAllLanes) {
      Store(destRow + x, out);
      continue;
    }
    uint32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), out);
    for (int l = 0; l < kLanes && x + l <= last; ++l) {
      if (bits >> l & 1)
        destRow[x + l] = lanes[l];
      else
        kPixel(x + l, y, columns, rows, pixels, destPixels, nullptr);
    }
  }
}

}  // namespace

void SPAN_ROW_ALL(int32_t first, int32_t last, int32_t row, int32_t columns, int32_t rows,
                  const uint32_t* pixels, uint32_t* destPixels) {
  Row<FieldRows::kAll>(first, last, row, columns, rows, pixels, destPixels);
}
void SPAN_ROW_ODD(int32_t first, int32_t last, int32_t row, int32_t columns, int32_t rows,
                  const uint32_t* pixels, uint32_t* destPixels) {
  Row<FieldRows::kOdd>(first, last, row, columns, rows, pixels, destPixels);
}
void SPAN_ROW_EVEN(int32_t first, int32_t last, int32_t row, int32_t columns, int32_t rows,
                   const uint32_t* pixels, uint32_t* destPixels) {
  Row<FieldRows::kEven>(first, last, row, columns, rows, pixels, destPixels);
}

}  // namespace geometry
