#include "geometry/orientation_projection.h"

#include <cmath>

#include "geometry/sine_cosine.h"

namespace geometry {

// 64-bit squares: the same sum as 32 bits gives wherever that does not overflow.
Eye EyeOf(int32_t columns, int32_t rows) {
  const int64_t squares = int64_t{columns} * columns + int64_t{rows} * rows;
  const double D = std::sqrt(static_cast<double>(squares));
  return {D, D / 4};
}

Projection ProjectOrientation(const Eye& eye, int32_t columns, int32_t rows,
                              const Orientation& at) {
  const double D = eye.D, r = eye.r, W = columns, H = rows;
  Projection p;
  p.S = (D * 100 / at.size - r) + D / 2;
  const double offX = ((W * at.centerX / 600) * (r + p.S)) / r;
  const double offY = ((H * at.centerY / 600) * (r + p.S)) / r;
  double cx, sx, cy, sy, cz, sz;
  SineCosine(at.angleX, &sx, &cx);
  SineCosine(at.angleY, &sy, &cy);
  SineCosine(at.angleZ, &sz, &cz);
  const double corners[4][2] = {{-W / 2, -H / 2}, {W / 2, -H / 2}, {W / 2, H / 2}, {-W / 2, H / 2}};
  for (int i = 0; i < 4; ++i) {
    double x = corners[i][0], y = corners[i][1], z = 0;
    // About X, then Y, then Z, each step from the values of the one before.
    const double y1 = cx * y - sx * z, z1 = sx * y + cx * z;
    const double z2 = cy * z1 - sy * x, x1 = cy * x + sy * z1;
    const double x2 = cz * x1 - sz * y1, y2 = cz * y1 + sz * x1;
    x = x2 + offX, y = y2 + offY, z = z2 + p.S;
    p.quad[i] = {((x * r) * 6) / (r + z) + W / 2, ((y * r) * 6) / (r + z) + H / 2};
  }
  return p;
}

}  // namespace geometry
