// The source at a fractional position (u, v), pixel centres at whole numbers: linear over the
// triangle of the nearest pixel and its two neighbours toward the position, colour from the
// pixels of that triangle that have alpha, alpha from all three; positions outside the picture
// count as transparent black. The field forms read only the even or only the odd memory rows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace geometry {

struct Sample {
  double red, green, blue, alpha;  // each from 0 to 255
};

enum class FieldRows { kAll, kEven, kOdd };

void SampleTriangle(double u, double v, int32_t columns, int32_t rows, const uint32_t* pixels,
                    double* red, double* green, double* blue, double* alpha);
void SampleTriangleEvenField(double u, double v, int32_t columns, int32_t rows,
                             const uint32_t* pixels, double* red, double* green, double* blue,
                             double* alpha);
void SampleTriangleOddField(double u, double v, int32_t columns, int32_t rows,
                            const uint32_t* pixels, double* red, double* green, double* blue,
                            double* alpha);

// The four channels of pixel (column, row), or all 0 outside the picture (nothing is read then).
inline Sample PixelSample(int32_t column, int32_t row, int32_t columns, int32_t rows,
                          const uint32_t* pixels) {
  if (column < 0 || column >= columns || row < 0 || row >= rows) return {0, 0, 0, 0};
  const uint32_t p =
      pixels[static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(column)];
  return {double((p >> 16) & 255), double((p >> 8) & 255), double(p & 255), double(p >> 24)};
}

// Non-finite positions, and positions so far out that no pixel of the triangle is inside, give
// all four 0 without reading anything.
namespace sampling {

// floor of a value within 32 bits, without a library call.
inline int32_t Floor(double f) {
  const auto t = static_cast<int32_t>(f);
  return t > f ? t - 1 : t;
}

// One colour channel by the first rule whose alphas hold, strictly above 0.
inline double Colour(double c0, double c1, double c2, bool a0, bool a1, bool a2, double wx,
                     double wy) {
  if (a0 && a1 && a2) return (c2 - c0) * wy + (c1 - c0) * wx + c0;
  if (a0 && a1) return (c1 - c0) * wx + c0;
  if (a0 && a2) return (c2 - c0) * wy + c0;
  if (a1 && a2) {
    const double m = (c1 + c2) / 2;
    return (c2 - m) * wy + (c1 - m) * wx + m;
  }
  if (a0) return c0;
  if (a1) return c1;
  if (a2) return c2;
  return 0;
}

}  // namespace sampling

template <FieldRows kRows>
inline Sample SampleAt(double u, double v, int32_t columns, int32_t rows, const uint32_t* pixels) {
  // Beyond 4 pixels outside, every pixel of the triangle lies outside and the result is 0 (as
  // the rules give it); the test also keeps non-finite positions and huge indices out.
  constexpr double kWidest = 2147483000.0;  // keeps i0 + dx and j0 + dy within 32 bits
  const double uEnd = columns < kWidest ? columns : kWidest, vEnd = rows < kWidest ? rows : kWidest;
  if (!(u >= -4.0 && u <= uEnd + 4.0 && v >= -4.0 && v <= vEnd + 4.0)) return {0, 0, 0, 0};
  const int32_t i0 = sampling::Floor(u + 0.5);
  int32_t j0 = sampling::Floor(v + 0.5);
  const int32_t dx = u < i0 ? -1 : 1;
  int32_t dy;
  if constexpr (kRows == FieldRows::kAll) {
    dy = v < j0 ? -1 : 1;
  } else {
    const bool odd = (j0 & 1) != 0;
    if (odd == (kRows == FieldRows::kEven)) j0 = v < j0 ? j0 - 1 : j0 + 1;
    dy = v < j0 ? -2 : 2;
  }
  const Sample p0 = PixelSample(i0, j0, columns, rows, pixels);
  const Sample p1 = PixelSample(i0 + dx, j0, columns, rows, pixels);
  const Sample p2 = PixelSample(i0, j0 + dy, columns, rows, pixels);
  // (u - i0) / dx and (v - j0) / dy: dividing by 1 or 2 and their negatives is exact, the same
  // as negating and halving.
  const double du = u - i0, dv = v - j0;
  const double wx = dx < 0 ? -du : du;
  double wy = dy < 0 ? -dv : dv;
  if constexpr (kRows != FieldRows::kAll) wy = wy * 0.5;
  const bool a0 = p0.alpha > 0, a1 = p1.alpha > 0, a2 = p2.alpha > 0;
  return {sampling::Colour(p0.red, p1.red, p2.red, a0, a1, a2, wx, wy),
          sampling::Colour(p0.green, p1.green, p2.green, a0, a1, a2, wx, wy),
          sampling::Colour(p0.blue, p1.blue, p2.blue, a0, a1, a2, wx, wy),
          (p2.alpha - p0.alpha) * wy + (p1.alpha - p0.alpha) * wx + p0.alpha};
}

}  // namespace geometry
