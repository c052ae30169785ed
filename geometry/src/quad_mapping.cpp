#include "geometry/quad_mapping.h"

#include <cmath>

namespace geometry {

namespace {
QuadMapping g_quadMapping;
uint64_t g_generation = 1;

bool Finite(const Matrix& m) {
  for (const auto& row : m)
    for (double e : row)
      if (!std::isfinite(e)) return false;
  return true;
}
}  // namespace

const QuadMapping& PassMapping() { return g_quadMapping; }
uint64_t PassGeneration() { return g_generation; }
void SetPassMapping(const QuadMapping& mapping) {
  g_quadMapping = mapping;
  ++g_generation;
}

// Heckbert's square-to-quadrilateral construction, scaled so that the source rectangle takes the
// place of the unit square. A parallelogram gives g = h = 0: the mapping is then affine.
bool ComputeQuadMapping(const Point quad[4], int32_t columns, int32_t rows) {
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(quad[i].x) || !std::isfinite(quad[i].y)) return false;
  const double X0 = quad[0].x, Y0 = quad[0].y, X1 = quad[1].x, Y1 = quad[1].y;
  const double X2 = quad[2].x, Y2 = quad[2].y, X3 = quad[3].x, Y3 = quad[3].y;
  const double dx1 = X1 - X2, dx2 = X3 - X2, px = ((X0 - X1) + X2) - X3;
  const double dy1 = Y1 - Y2, dy2 = Y3 - Y2, py = ((Y0 - Y1) + Y2) - Y3;
  const double del = dy2 * dx1 - dy1 * dx2;
  if (del == 0 || columns == 0 || rows == 0) return false;
  const double g = (dy2 * px - py * dx2) / del;
  const double h = (py * dx1 - dy1 * px) / del;
  const double W = columns, H = rows;

  QuadMapping m;
  Matrix& F = m.forwardMap;
  F[0][0] = ((g + 1) * X1 - X0) / W, F[0][1] = ((g + 1) * Y1 - Y0) / W, F[0][2] = g / W;
  F[1][0] = ((h + 1) * X3 - X0) / H, F[1][1] = ((h + 1) * Y3 - Y0) / H, F[1][2] = h / H;
  F[2][0] = X0, F[2][1] = Y0, F[2][2] = 1;

  // The adjugate: the inverse times the determinant, which cancels in the division by w.
  Matrix& I = m.inverseMap;
  I[0][0] = F[2][2] * F[1][1] - F[2][1] * F[1][2];
  I[0][1] = F[2][1] * F[0][2] - F[0][1] * F[2][2];
  I[0][2] = F[1][2] * F[0][1] - F[1][1] * F[0][2];
  I[1][0] = F[1][2] * F[2][0] - F[1][0] * F[2][2];
  I[1][1] = F[2][2] * F[0][0] - F[0][2] * F[2][0];
  I[1][2] = F[1][0] * F[0][2] - F[1][2] * F[0][0];
  I[2][0] = F[2][1] * F[1][0] - F[1][1] * F[2][0];
  I[2][1] = F[0][1] * F[2][0] - F[2][1] * F[0][0];
  I[2][2] = F[1][1] * F[0][0] - F[1][0] * F[0][1];
  if (!Finite(F) || !Finite(I)) return false;
  SetPassMapping(m);
  return true;
}

}  // namespace geometry
