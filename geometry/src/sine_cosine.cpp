#include "geometry/sine_cosine.h"

#include <cmath>

namespace geometry {

namespace {

// Minimax polynomials on [-pi/4, pi/4], with y the tail of the reduced argument x + y.
double SineKernel(double x, double y) {
  constexpr double s1 = -1.66666666666666324348e-01, s2 = 8.33333333332248946124e-03,
                   s3 = -1.98412698298579493134e-04, s4 = 2.75573137070700676789e-06,
                   s5 = -2.50507602534068634195e-08, s6 = 1.58969099521155010221e-10;
  const double z = x * x, v = z * x;
  const double r = s2 + z * (s3 + z * (s4 + z * (s5 + z * s6)));
  return x - ((z * (0.5 * y - v * r) - y) - v * s1);
}

double CosineKernel(double x, double y) {
  constexpr double c1 = 4.16666666666666019037e-02, c2 = -1.38888888888741095749e-03,
                   c3 = 2.48015872894767294178e-05, c4 = -2.75573143513906633035e-07,
                   c5 = 2.08757232129817482790e-09, c6 = -1.13596475577881948265e-11;
  const double z = x * x, w2 = z * z;
  const double r = z * (c1 + z * (c2 + z * c3)) + w2 * w2 * (c4 + z * (c5 + z * c6));
  const double hz = 0.5 * z, w = 1.0 - hz;
  return w + (((1.0 - w) - hz) + (z * r - x * y));
}

}  // namespace

void SineCosine(double x, double* sine, double* cosine) {
  if (!std::isfinite(x)) {
    *sine = *cosine = x - x;
    return;
  }
  // Far angles are first brought into one turn; fmod is exact, so they stay reproducible.
  constexpr double kTwoPi = 6.28318530717958623200e+00;
  if (std::fabs(x) > 1.0e5) x = std::fmod(x, kTwoPi);
  // x = n pi/2 + (y0 + y1): pi/2 in a 33-bit head, whose products with n are exact, and a tail.
  constexpr double kTwoOverPi = 6.36619772367581382433e-01;
  constexpr double kHalfPiHead = 1.57079632673412561417e+00;
  constexpr double kHalfPiTail = 6.07710050650619224932e-11;
  const double n = std::floor(x * kTwoOverPi + 0.5);
  const double head = x - n * kHalfPiHead, tail = n * kHalfPiTail;
  const double y0 = head - tail, y1 = (head - y0) - tail;
  const double s = SineKernel(y0, y1), c = CosineKernel(y0, y1);
  switch (static_cast<int>(n - 4.0 * std::floor(n / 4.0))) {
    case 0:
      *sine = s, *cosine = c;
      break;
    case 1:
      *sine = c, *cosine = -s;
      break;
    case 2:
      *sine = -s, *cosine = -c;
      break;
    default:
      *sine = -c, *cosine = s;
      break;
  }
}

}  // namespace geometry
