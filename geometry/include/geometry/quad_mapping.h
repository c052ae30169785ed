// The projective mapping between the source rectangle and a quadrilateral of the destination, as
// a pair of 3 x 3 matrices acting on row vectors (x, y, 1), and the mapping of one point.
#pragma once

#include <cstdint>

namespace geometry {

struct Point {
  double x, y;
};

using Matrix = double[3][3];

struct QuadMapping {
  Matrix forwardMap;  // source pixel coordinates to destination coordinates
  Matrix inverseMap;  // the adjugate of forwardMap: destination back to source
};

// The mapping of the pass being drawn: set by ComputeQuadMapping (or directly), read by the
// per-pixel routines of that pass. Each setting has a new generation number, by which what the
// routines keep of one mapping is told from the next.
const QuadMapping& PassMapping();
uint64_t PassGeneration();
void SetPassMapping(const QuadMapping& mapping);

// Maps the rectangle (0, 0) to (columns, rows) onto quad, corner 0 the image of (0, 0), 1 of
// (columns, 0), 2 of (columns, rows), 3 of (0, rows). False, leaving the mapping as it was, when
// there is none: corners 1, 2 and 3 on one line, a side of 0, or corners or matrix elements that
// are not finite.
bool ComputeQuadMapping(const Point quad[4], int32_t columns, int32_t rows);

// (x, y) through M; each sum in the order shown. w is not tested: at or next to w = 0 the
// quotients are infinite or NaN, and the callers take such points as lying nowhere.
inline void ProjectPoint(double x, double y, double* X, double* Y, const Matrix& M) {
  const double w = (M[0][2] * x + M[1][2] * y) + M[2][2];
  *X = ((M[0][0] * x + M[1][0] * y) + M[2][0]) / w;
  *Y = ((M[0][1] * x + M[1][1] * y) + M[2][1]) / w;
}

}  // namespace geometry
