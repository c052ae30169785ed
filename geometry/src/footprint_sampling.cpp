#include "geometry/footprint_sampling.h"

#include <algorithm>
#include <cmath>

#include "geometry/polygon_scan.h"
#include "geometry/quad_mapping.h"
#include "geometry/triangle_sampling.h"

namespace geometry {

namespace {

template <FieldRows kRows>
void Accumulate(int32_t j, int32_t row, int32_t columns, int32_t rows, const uint32_t* pixels,
                FootprintSum& sum) {
  const QuadMapping& mapping = PassMapping();
  // The field forms take the pixel itself through their sampler: a pixel of the other parity
  // enters as the interpolation between the two field rows around it.
  const Sample p1 = kRows == FieldRows::kAll ? PixelSample(j, row, columns, rows, pixels)
                                             : SampleAt<kRows>(j, row, columns, rows, pixels);
  double px, py, ur, vr;
  ProjectPoint(j, row, &px, &py, mapping.forwardMap);
  ProjectPoint(2 * sum.destX - px, 2 * sum.destY - py, &ur, &vr, mapping.inverseMap);
  const Sample p2 = SampleAt<kRows>(ur, vr, columns, rows, pixels);
  sum.sumA += p1.alpha + p2.alpha;
  sum.sumR += p1.alpha * p1.red + p2.alpha * p2.red;
  sum.sumG += p1.alpha * p1.green + p2.alpha * p2.green;
  sum.sumB += p1.alpha * p1.blue + p2.alpha * p2.blue;
  sum.count += 2;
}

// floor(u + 0.5) as an index: NaN and values beyond 2^30 become an index as far outside, so that
// the neighbours of it stay within 32 bits.
inline int32_t NearestIndex(double u) {
  const double f = std::floor(u + 0.5);
  if (!(f >= -1073741824.0)) return -1073741824;
  if (f > 1073741824.0) return 1073741824;
  return static_cast<int32_t>(f);
}

inline uint32_t Channel(double c) { return static_cast<uint32_t>(std::clamp(c, 0.0, 255.0)); }

// Every source pixel of the picture whose centre lies in the footprint or on its edge, rows from
// the top down, each from left to right. The first accumulation is held back until a second one
// comes: a footprint of one centre takes the three-point sample, and its sums go unused.
template <FieldRows kRows>
void ScanFootprint(const EdgeLevel* levels, int32_t n, int32_t columns, int32_t rows,
                   const uint32_t* pixels, FootprintSum& sum) {
  if (n < 2) return;
  const double top = std::min(std::floor(levels[0].yLeft), double(rows) - 1);
  if (!(top >= 0)) return;  // wholly below row 0: nothing to accumulate
  auto row = static_cast<int32_t>(top);
  int32_t heldJ = 0, heldRow = 0;
  bool held = false;
  for (int32_t k = 0;;) {
    const EdgeLevel &a = levels[k], &b = levels[k + 1];
    const double sl = (b.xLeft - a.xLeft) / (a.yLeft - b.yLeft);
    const double sr = (b.xRight - a.xRight) / (a.yRight - b.yRight);
    double xl = (a.yLeft - row) * sl + a.xLeft;
    double xr = (a.yRight - row) * sr + a.xRight;
    while (row >= b.yLeft) {
      if (row < 0) return;
      // Limited to the picture before becoming integers; NaN limits give no pixel.
      const double first = std::max(std::ceil(xl), 0.0);
      const double last = std::min(std::floor(xr), double(columns) - 1);
      if (first <= last) {
        for (auto j = static_cast<int32_t>(first), end = static_cast<int32_t>(last); j <= end;
             ++j) {
          if (!held && sum.count == 0) {
            held = true, heldJ = j, heldRow = row;
            sum.count = 2;  // counted now, added when a second pixel comes
            continue;
          }
          if (held) {
            held = false;
            sum.count = 0;
            Accumulate<kRows>(heldJ, heldRow, columns, rows, pixels, sum);
          }
          Accumulate<kRows>(j, row, columns, rows, pixels, sum);
        }
      }
      --row;
      xl += sl;
      xr += sr;
    }
    if (++k >= n - 1) return;
  }
}


// The footprint corners are the grid points (i - 0.5, k - 0.5) through inverseMap, each shared by
// four pixels. Those of frames up to kGridColumns wide are kept per grid line (two lines, by the
// parity of k), stamped with the mapping's generation and k: a kept point is the value
// ProjectPoint gives for it, so keeping it changes nothing but the time.
constexpr int32_t kGridColumns = 8192;
struct GridLine {
  uint64_t stamp[kGridColumns + 1];
  Point at[kGridColumns + 1];
};
GridLine g_grid[2];

inline Point GridPoint(int32_t i, int32_t k, int32_t columns, const Matrix& inverse,
                       uint64_t generation) {
  Point p;
  if (columns > kGridColumns) {
    ProjectPoint(i - 0.5, k - 0.5, &p.x, &p.y, inverse);
    return p;
  }
  GridLine& line = g_grid[k & 1];
  const uint64_t stamp = generation << 32 | static_cast<uint32_t>(k);
  if (line.stamp[i] != stamp) {
    ProjectPoint(i - 0.5, k - 0.5, &line.at[i].x, &line.at[i].y, inverse);
    line.stamp[i] = stamp;
  }
  return line.at[i];
}

// True when the footprint's scan can find at most one pixel centre, so that the pixel is the
// three-point sample at its centre whatever the scan finds: a footprint with a corner that is
// not finite holds none, and one whose bounding box, widened by 1e-6 on every side for the scan's
// rounding (below 1e-9 within 2^20 of 0), spans at most one whole number across and one up holds
// at most one.
inline bool AtMostOneCentre(const Point c[4]) {
  // Zero when every coordinate is finite, NaN otherwise (0 x infinity), without a branch.
  const double probe = ((c[0].x * 0 + c[0].y * 0) + (c[1].x * 0 + c[1].y * 0)) +
                       ((c[2].x * 0 + c[2].y * 0) + (c[3].x * 0 + c[3].y * 0));
  if (probe != 0) return true;
  const double minX = std::min(std::min(c[0].x, c[1].x), std::min(c[2].x, c[3].x));
  const double maxX = std::max(std::max(c[0].x, c[1].x), std::max(c[2].x, c[3].x));
  const double minY = std::min(std::min(c[0].y, c[1].y), std::min(c[2].y, c[3].y));
  const double maxY = std::max(std::max(c[0].y, c[1].y), std::max(c[2].y, c[3].y));
  constexpr double kNear = 1048576.0, kSlack = 1e-6;
  if (!(int{minX >= -kNear} & int{maxX <= kNear} & int{minY >= -kNear} & int{maxY <= kNear}))
    return false;
  // floor(max) <= ceil(min) in 32 bits: no whole number lies strictly between min and max.
  const auto below = [](double f) {
    const auto t = static_cast<int32_t>(f);
    return t - static_cast<int32_t>(t > f);
  };
  const auto above = [](double f) {
    const auto t = static_cast<int32_t>(f);
    return t + static_cast<int32_t>(t < f);
  };
  return (int{below(maxX + kSlack) <= above(minX - kSlack)} &
          int{below(maxY + kSlack) <= above(minY - kSlack)}) != 0;
}

template <FieldRows kRows>
void Render(int32_t x, int32_t y, int32_t columns, int32_t rows, const uint32_t* pixels,
            uint32_t* destPixels) {
  if (x < 0 || x >= columns || y < 0 || y >= rows) return;
  const Matrix& inverse = PassMapping().inverseMap;
  const uint64_t generation = PassGeneration();
  double u, v;
  ProjectPoint(x, y, &u, &v, inverse);
  FootprintSum sum{double(x), double(y), u, v, 0, 0, 0, 0, 0};

  // (x - 0.5, y - 0.5), (x + 0.5, y - 0.5), (x + 0.5, y + 0.5), (x - 0.5, y + 0.5).
  const Point corners[4] = {GridPoint(x, y, columns, inverse, generation),
                            GridPoint(x + 1, y, columns, inverse, generation),
                            GridPoint(x + 1, y + 1, columns, inverse, generation),
                            GridPoint(x, y + 1, columns, inverse, generation)};
  if (!AtMostOneCentre(corners)) {
    int32_t top, neighbour, n;
    EdgeLevel levels[4];
    FindTopVertex(corners, 4, &top, &neighbour);
    BuildEdgeList(corners, levels, 4, top, neighbour, &n);
    ScanFootprint<kRows>(levels, n, columns, rows, pixels, sum);
  }

  Sample out;
  if (sum.count < 3) {
    out = SampleAt<kRows>(u, v, columns, rows, pixels);
  } else {
    if (sum.sumA == 0) {
      const int32_t i0 = NearestIndex(u), j0 = NearestIndex(v);
      const int32_t extra[5][2] = {
          {i0, j0}, {i0, j0 - 1}, {i0 + 1, j0 - 1}, {i0 - 1, j0 - 1}, {i0 + 1, j0}};
      for (const auto& e : extra) Accumulate<kRows>(e[0], e[1], columns, rows, pixels, sum);
      if (sum.sumA == 0) {
        destPixels[static_cast<size_t>(y) * static_cast<size_t>(columns) + static_cast<size_t>(x)] =
            0;
        return;
      }
    }
    out = {sum.sumR / sum.sumA, sum.sumG / sum.sumA, sum.sumB / sum.sumA, sum.sumA / sum.count};
  }
  destPixels[static_cast<size_t>(y) * static_cast<size_t>(columns) + static_cast<size_t>(x)] =
      Channel(out.alpha) << 24 | Channel(out.red) << 16 | Channel(out.green) << 8 |
      Channel(out.blue);
}

}  // namespace

void RenderPixel(int32_t x, int32_t y, int32_t columns, int32_t rows, const uint32_t* pixels,
                 uint32_t* destPixels, const int32_t*) {
  Render<FieldRows::kAll>(x, y, columns, rows, pixels, destPixels);
}

void RenderPixelOddField(int32_t x, int32_t y, int32_t columns, int32_t rows,
                         const uint32_t* pixels, uint32_t* destPixels, const int32_t*) {
  Render<FieldRows::kOdd>(x, y, columns, rows, pixels, destPixels);
}

void RenderPixelEvenField(int32_t x, int32_t y, int32_t columns, int32_t rows,
                          const uint32_t* pixels, uint32_t* destPixels, const int32_t*) {
  Render<FieldRows::kEven>(x, y, columns, rows, pixels, destPixels);
}

void AccumulateFootprint(int32_t j, int32_t row, int32_t columns, int32_t rows,
                         const uint32_t* pixels, FootprintSum* sum) {
  Accumulate<FieldRows::kAll>(j, row, columns, rows, pixels, *sum);
}

void AccumulateFootprintOddField(int32_t j, int32_t row, int32_t columns, int32_t rows,
                                 const uint32_t* pixels, FootprintSum* sum) {
  Accumulate<FieldRows::kOdd>(j, row, columns, rows, pixels, *sum);
}

void AccumulateFootprintEvenField(int32_t j, int32_t row, int32_t columns, int32_t rows,
                                  const uint32_t* pixels, FootprintSum* sum) {
  Accumulate<FieldRows::kEven>(j, row, columns, rows, pixels, *sum);
}

}  // namespace geometry
