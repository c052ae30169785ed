// The picture turned about its centre and seen in perspective: the eye at depth -r on the axis
// through the frame's centre, the picture at depth S, its four corners projected into the frame.
#pragma once

#include <cstdint>

#include "geometry/quad_mapping.h"

namespace geometry {

// One time's parameters: the centre in percent of the frame from its middle, the size (100 is
// the natural size) and the spins in radians.
struct Orientation {
  double centerX, centerY, size, angleX, angleY, angleZ;
};

// The frame's diagonal D, with the squares and their sum in integers, and r = D / 4.
struct Eye {
  double D, r;
};
Eye EyeOf(int32_t columns, int32_t rows);

// A spin in degrees as radians: multiplied by 3.14159265 as written, then divided by 180.
inline double Radians(double degrees) { return degrees * 3.14159265 / 180; }

// The depth S of the picture and its corners, in the order of the source corners (0, 0),
// (columns, 0), (columns, rows), (0, rows), in destination pixel units (y up from memory row 0).
struct Projection {
  double S;
  Point quad[4];
};
Projection ProjectOrientation(const Eye& eye, int32_t columns, int32_t rows, const Orientation& at);

}  // namespace geometry
