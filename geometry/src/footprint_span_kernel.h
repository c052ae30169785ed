// The row span kernel behind RenderSpan and its field forms, in SPAN_LANES lanes of doubles. It is
// included once per instruction set (footprint_spans.cpp, footprint_spans_wide.cpp), with
// SPAN_LANES and SPAN_ROW_ALL, SPAN_ROW_ODD, SPAN_ROW_EVEN (the names of the three row routines)
// defined; everything else it defines lies in an unnamed namespace, so that no code of one
// instruction set is shared with the other.
//
// Each lane is one destination pixel, computed with the very operations of the per-pixel routine,
// in its order. A lane is finished here when the pixel's footprint holds at most one centre and
// its three-point sample lies wholly inside the picture with all three alphas above 0; every other
// pixel is left to the per-pixel routine.
#include <cstdint>
#include <cstring>

#include "geometry/footprint_sampling.h"
#include "geometry/quad_mapping.h"
#include "geometry/triangle_sampling.h"

namespace geometry {

namespace {

constexpr int kLanes = SPAN_LANES;
using Doubles = double __attribute__((vector_size(8 * kLanes)));
using Words = uint64_t __attribute__((vector_size(8 * kLanes)));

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

// 1.5 x 2^52: added to a value below 2^51 in size, it rounds it to a whole number; the low bits of
// the sum are then that number.
constexpr double kRound = 6755399441055744.0;

// floor(f), exactly, for |f| < 2^51 (other lanes give a value of no use).
[[gnu::always_inline]] inline Doubles Floor(Doubles f) {
  const Doubles round = Splat(kRound);
  const Doubles r = (f + round) - round;
  return r > f ? r - 1.0 : r;
}

// A whole number from 0 to 2^31 - 1 as an integer.
[[gnu::always_inline]] inline Words Whole(Doubles d) {
  return reinterpret_cast<Words>(d + Splat(kRound)) & 0xFFFFFFFFu;
}

// Channel bits of a pixel (from bit shift, 8 bits) as a double: 2^52 + c, less 2^52.
[[gnu::always_inline]] inline Doubles Channel(Words pixel, int shift) {
  constexpr uint64_t kTwo52 = 0x4330000000000000u;
  return reinterpret_cast<Doubles>(((pixel >> shift) & 255u) | kTwo52) - Splat(4503599627370496.0);
}

// The output channel: limited to 0 .. 255, then truncated.
[[gnu::always_inline]] inline Words Output(Doubles c) {
  const Doubles zero = Splat(0.0), top = Splat(255.0);
  c = c < zero ? zero : top < c ? top : c;
  return Whole(Floor(c));
}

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
  const double gy = k - 0.5;
  const Doubles m00 = Splat(m[0][0]), m01 = Splat(m[0][1]), m02 = Splat(m[0][2]);
  const Doubles m10y = Splat(m[1][0] * gy), m11y = Splat(m[1][1] * gy), m12y = Splat(m[1][2] * gy);
  const Doubles m20 = Splat(m[2][0]), m21 = Splat(m[2][1]), m22 = Splat(m[2][2]);
  Doubles step;
  for (int l = 0; l < kLanes; ++l) step[l] = l;
  for (int32_t i = from; i <= to; i += kLanes) {
    const Doubles gx = (Splat(i) + step) - 0.5;
    const Doubles w = (m02 * gx + m12y) + m22;
    const Doubles px = ((m00 * gx + m10y) + m20) / w;
    const Doubles py = ((m01 * gx + m11y) + m21) / w;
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

  const double yd = y;
  const Doubles m00 = Splat(m[0][0]), m01 = Splat(m[0][1]), m02 = Splat(m[0][2]);
  const Doubles m10y = Splat(m[1][0] * yd), m11y = Splat(m[1][1] * yd), m12y = Splat(m[1][2] * yd);
  const Doubles m20 = Splat(m[2][0]), m21 = Splat(m[2][1]), m22 = Splat(m[2][2]);
  constexpr double kWidest = 2147483000.0;
  const double uEnd = columns < kWidest ? columns : kWidest, vEnd = rows < kWidest ? rows : kWidest;
  const Doubles uLow = Splat(-4.0), uHigh = Splat(uEnd + 4.0), vHigh = Splat(vEnd + 4.0);
  const Doubles lastColumn = Splat(columns - 1.0), lastRow = Splat(rows - 1.0);
  const Doubles columnsD = Splat(columns), one = Splat(1.0), minusOne = Splat(-1.0);
  constexpr double kNear = 1048576.0, kSlack = 1e-6;
  const Doubles near = Splat(kNear), farLeft = Splat(-kNear);
  Doubles step;
  for (int l = 0; l < kLanes; ++l) step[l] = l;
  uint32_t* destRow = destPixels + static_cast<size_t>(y) * static_cast<size_t>(columns);

  for (int32_t x = first; x <= last; x += kLanes) {
    const Doubles xd = Splat(x) + step;
    const auto active = xd <= Splat(last);
    // The centre in the source.
    const Doubles w = (m02 * xd + m12y) + m22;
    const Doubles u = ((m00 * xd + m10y) + m20) / w;
    const Doubles v = ((m01 * xd + m11y) + m21) / w;

    // At most one centre in the footprint: a corner not finite, or a bounding box (with its
    // slack) that no whole number crosses either way.
    const Doubles c0x = Load(&upper.x[x]), c0y = Load(&upper.y[x]);
    const Doubles c1x = Load(&upper.x[x + 1]), c1y = Load(&upper.y[x + 1]);
    const Doubles c2x = Load(&lower.x[x + 1]), c2y = Load(&lower.y[x + 1]);
    const Doubles c3x = Load(&lower.x[x]), c3y = Load(&lower.y[x]);
    const Doubles probe = ((c0x * 0.0 + c0y * 0.0) + (c1x * 0.0 + c1y * 0.0)) +
                          ((c2x * 0.0 + c2y * 0.0) + (c3x * 0.0 + c3y * 0.0));
    const Doubles minX = Min(Min(c0x, c1x), Min(c2x, c3x));
    const Doubles maxX = Max(Max(c0x, c1x), Max(c2x, c3x));
    const Doubles minY = Min(Min(c0y, c1y), Min(c2y, c3y));
    const Doubles maxY = Max(Max(c0y, c1y), Max(c2y, c3y));
    const auto inNear = (minX >= farLeft) & (maxX <= near) & (minY >= farLeft) & (maxY <= near);
    const auto oneAcross = Floor(maxX + kSlack) <= -Floor(-(minX - kSlack));
    const auto oneUp = Floor(maxY + kSlack) <= -Floor(-(minY - kSlack));
    const auto atMostOne = (probe != 0.0) | (inNear & oneAcross & oneUp);

    // The three-point sample at the centre.
    const auto inRange = (u >= uLow) & (u <= uHigh) & (v >= uLow) & (v <= vHigh);
    const Doubles i0 = Floor(u + 0.5);
    Doubles j0 = Floor(v + 0.5);
    const Doubles dx = u < i0 ? minusOne : one;
    Doubles dy;
    if constexpr (kRows == FieldRows::kAll) {
      dy = v < j0 ? minusOne : one;
    } else {
      const auto odd = (j0 - Floor(j0 * 0.5) * 2.0) != 0.0;
      const auto move = kRows == FieldRows::kEven ? odd : ~odd;
      j0 = move ? (v < j0 ? j0 - 1.0 : j0 + 1.0) : j0;
      dy = v < j0 ? minusOne * 2.0 : one * 2.0;
    }
    const Doubles i1 = i0 + dx, j2 = j0 + dy;
    const auto inside = (i0 >= 0.0) & (i0 <= lastColumn) & (i1 >= 0.0) & (i1 <= lastColumn) &
                        (j0 >= 0.0) & (j0 <= lastRow) & (j2 >= 0.0) & (j2 <= lastRow);
    auto fast = active & atMostOne & inRange & inside;
    const Doubles zero = Splat(0.0);
    const Doubles offset0 = fast ? j0 * columnsD + i0 : zero;
    const Words at0 = Whole(offset0), at1 = Whole(fast ? offset0 + dx : zero),
                at2 = Whole(fast ? j2 * columnsD + i0 : zero);
    Words p0, p1, p2;
    for (int l = 0; l < kLanes; ++l) {
      p0[l] = pixels[static_cast<size_t>(at0[l])];
      p1[l] = pixels[static_cast<size_t>(at1[l])];
      p2[l] = pixels[static_cast<size_t>(at2[l])];
    }
    const Doubles a0 = Channel(p0, 24), a1 = Channel(p1, 24), a2 = Channel(p2, 24);
    fast &= (a0 > zero) & (a1 > zero) & (a2 > zero);
    const Doubles du = u - i0, dv = v - j0;
    const Doubles wx = dx < zero ? -du : du;
    Doubles wy = dy < zero ? -dv : dv;
    if constexpr (kRows != FieldRows::kAll) wy = wy * 0.5;
    const auto mix = [&](int shift) {
      const Doubles c0 = Channel(p0, shift), c1 = Channel(p1, shift), c2 = Channel(p2, shift);
      return (c2 - c0) * wy + (c1 - c0) * wx + c0;
    };
    const Words out = Output((a2 - a0) * wy + (a1 - a0) * wx + a0) << 24 | Output(mix(16)) << 16 |
                      Output(mix(8)) << 8 | Output(mix(0));
    for (int l = 0; l < kLanes && x + l <= last; ++l) {
      if (fast[l])
        destRow[x + l] = static_cast<uint32_t>(out[l]);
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
