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

// Non-finite positions, and positions so far out that no pixel of the triangle is inside, give
// all four 0 without reading anything.
template <FieldRows kRows>
Sample SampleAt(double u, double v, int32_t columns, int32_t rows, const uint32_t* pixels);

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

}  // namespace geometry
