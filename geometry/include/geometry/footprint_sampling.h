// Area sampling of one destination pixel: its square mapped back into the source through the
// pass's inverse mapping is its footprint; the source pixels whose centres lie in it are averaged
// with alpha weights, each paired with the sample at its point reflection about the destination
// pixel centre. A footprint with at most one such centre takes the three-point sample instead.
#pragma once

#include <cstdint>

namespace geometry {

// The accumulator of one destination pixel.
struct FootprintSum {
  double destX, destY;            // the destination pixel, whose centre it is
  double srcU, srcV;              // that centre in the source
  double count;                   // samples added: 2 per accumulated source pixel
  double sumR, sumG, sumB, sumA;  // alpha-weighted channel sums, and the sum of alpha
};

// The per-pixel routines of the three passes (whole frame, odd field, even field): they read
// the pass's mapping, read the source only inside the picture (the field forms only their own
// rows) and write only pixel (x, y) of dest, when it lies in the frame.
void RenderPixel(int32_t x, int32_t y, int32_t columns, int32_t rows, const uint32_t* pixels,
                 uint32_t* destPixels, const int32_t* user);
void RenderPixelOddField(int32_t x, int32_t y, int32_t columns, int32_t rows,
                         const uint32_t* pixels, uint32_t* destPixels, const int32_t* user);
void RenderPixelEvenField(int32_t x, int32_t y, int32_t columns, int32_t rows,
                          const uint32_t* pixels, uint32_t* destPixels, const int32_t* user);

// Adds source pixel (j, row), which may lie outside the picture, and its reflected sample.
void AccumulateFootprint(int32_t j, int32_t row, int32_t columns, int32_t rows,
                         const uint32_t* pixels, FootprintSum* sum);
void AccumulateFootprintOddField(int32_t j, int32_t row, int32_t columns, int32_t rows,
                                 const uint32_t* pixels, FootprintSum* sum);
void AccumulateFootprintEvenField(int32_t j, int32_t row, int32_t columns, int32_t rows,
                                  const uint32_t* pixels, FootprintSum* sum);

}  // namespace geometry
