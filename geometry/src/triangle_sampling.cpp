/*
 * Gives the colour and alpha at a position (u, v) of a picture as four separate doubles. The three
 * entry points differ only in the rows they sample from: all, even or odd. Each passes that choice
 * as a template argument through Out to SampleAt, which does the sampling.
 */
#include "geometry/triangle_sampling.h"

#include <cmath>

namespace geometry {

namespace {
template <FieldRows kRows>
void Out(double u, double v, int32_t columns, int32_t rows, const uint32_t* pixels, double* red,
         double* green, double* blue, double* alpha) {
  // The sample is complete before anything is stored; all four pointers are then written without a
  // test, so none may be null.
  const Sample s = SampleAt<kRows>(u, v, columns, rows, pixels);
  *red = s.red, *green = s.green, *blue = s.blue, *alpha = s.alpha;
}
}  // namespace

void SampleTriangle(double u, double v, int32_t columns, int32_t rows, const uint32_t* pixels,
                    double* red, double* green, double* blue, double* alpha) {
  Out<FieldRows::kAll>(u, v, columns, rows, pixels, red, green, blue, alpha);
}

void SampleTriangleEvenField(double u, double v, int32_t columns, int32_t rows,
                             const uint32_t* pixels, double* red, double* green, double* blue,
                             double* alpha) {
  Out<FieldRows::kEven>(u, v, columns, rows, pixels, red, green, blue, alpha);
}

void SampleTriangleOddField(double u, double v, int32_t columns, int32_t rows,
                            const uint32_t* pixels, double* red, double* green, double* blue,
                            double* alpha) {
  Out<FieldRows::kOdd>(u, v, columns, rows, pixels, red, green, blue, alpha);
}

}  // namespace geometry
