/*
 * Fills a polygon row by row, from its greatest y downward. FindTopVertex picks the starting
 * point, BuildEdgeList turns the outline into levels, each with a left and a right x at one
 * height, and a ScanPolygon function walks those levels and hands the columns of each row to a
 * pixel or span routine. The six entry points share the Scan template and differ in the rows they
 * visit and the kind of routine they call. A failure passes down the chain: no top gives no
 * levels, and fewer than two levels draw nothing.
 */
#include "geometry/polygon_scan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace geometry {

namespace {

// The x on the edge from p to v at height h: the quotient first, then the product.
inline double EdgeX(const Point& p, const Point& v, double h) {
  // The two points must differ in y; BuildEdgeList calls this only for edges that descend. From p
  // (10, 8) to v (4, 2) at height 5 this is 10 - 6 / 6 * 3 = 7.
  return p.x - (p.x - v.x) / (p.y - v.y) * (p.y - h);
}

struct Chain {
  int32_t next, step;  // index of the chain's next point; +1 forward, -1 backward
};

// Corrects by one turn only, so i has to lie from -count to 2 * count - 1; a step of one from a
// valid index does.
inline int32_t Wrap(int32_t i, int32_t count) {
  return i < 0 ? i + count : i >= count ? i - count : i;
}

enum class Rows { kAll, kOdd, kEven };

// Left (or right) x of the trapezoid from level a down to level b per unit of descent.
inline double LeftSlope(const EdgeLevel& a, const EdgeLevel& b) {
  // Levels must descend strictly, as those from BuildEdgeList do, or the divisor is zero. From x 4
  // at height 10 to x 10 at height 7 the slope is 6 / 3 = 2.
  return (b.xLeft - a.xLeft) / (a.yLeft - b.yLeft);
}
inline double RightSlope(const EdgeLevel& a, const EdgeLevel& b) {
  return (b.xRight - a.xRight) / (a.yRight - b.yRight);
}

// Row trunc(y) from column max(trunc(left), 0) to min(trunc(right), columns - 1), when y lies in
// the frame and the span is not empty; the limits are applied before anything becomes an integer.
inline bool RowSpan(double y, double left, double right, int32_t columns, int32_t rows,
                    int32_t* row, int32_t* first, int32_t* last) {
  if (!(y >= 0 && y < rows)) return false;
  // The order of arguments matters: std::max and std::min return their first argument when a
  // comparison with NaN fails, so a NaN limit survives to the test below instead of turning into a
  // frame edge.
  const double from = std::max(std::trunc(left), 0.0);
  const double to = std::min(std::trunc(right), static_cast<double>(columns) - 1);
  if (!(from <= to)) return false;  // NaN too
  *row = static_cast<int32_t>(y), *first = static_cast<int32_t>(from),
  *last = static_cast<int32_t>(to);
  return true;
}

// What a walk calls for each row span: the pixel routine pixel by pixel, or the span routine once.
struct PixelDraw {
  PixelRoutine pixel;
  void operator()(int32_t first, int32_t last, int32_t row, int32_t columns, int32_t rows,
                  const uint32_t* source, uint32_t* dest, const int32_t* user) const {
    for (int32_t column = first; column <= last; ++column)
      pixel(column, row, columns, rows, source, dest, user);
  }
};
struct SpanDraw {
  SpanRoutine span;
  void operator()(int32_t first, int32_t last, int32_t row, int32_t columns, int32_t rows,
                  const uint32_t* source, uint32_t* dest, const int32_t* user) const {
    span(first, last, row, columns, rows, source, dest, user);
  }
};

// Draw is a type parameter, so the choice between pixels and spans is made when Scan is compiled
// and not in each row.
template <typename Draw>
inline void DrawRow(double y, double left, double right, int32_t columns, int32_t rows,
                    const uint32_t* source, uint32_t* dest, const Draw& draw, const int32_t* user) {
  int32_t row, first, last;
  if (RowSpan(y, left, right, columns, rows, &row, &first, &last))
    draw(first, last, row, columns, rows, source, dest, user);
}

// Levels the walk can take: finite and within 64 frame sizes of it, so every row position and
// every report fits its integer and the walk takes a bounded number of steps.
bool Walkable(const EdgeLevel* levels, int32_t levelCount, int32_t columns, int32_t rows) {
  if (levelCount < 2) return false;
  // For a frame of 640 by 480 the reach is 64 * (640 + 480 + 16) = 72704 on either side of zero.
  // The comparison below is negated so that NaN is turned away as well.
  const double reach = 64.0 * (std::fabs(double(columns)) + std::fabs(double(rows)) + 16.0);
  for (int32_t i = 0; i < levelCount; ++i)
    for (double v : {levels[i].xLeft, levels[i].yLeft, levels[i].xRight, levels[i].yRight})
      if (!(std::fabs(v) <= reach)) return false;
  return true;
}

// Caps the report at rows, because the walk may go on below row 0, where rows - at exceeds the
// total. Above the frame the value can be negative.
inline int32_t Report(int64_t current, int32_t rows) {
  return static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(current, rows), INT32_MIN));
}

template <Rows kRows, typename Draw>
void Scan(const EdgeLevel* levels, int32_t levelCount, int32_t columns, int32_t rows,
          const uint32_t* source, uint32_t* dest, const Draw& draw, int32_t user,
          ProgressIndicateProc progressIndicate) {
  if (!Walkable(levels, levelCount, columns, rows)) return;
  // The routines get the address of this call's own copy of user, which is valid only until Scan
  // returns.
  const int32_t* userAddress = &user;
  double xl = levels[0].xLeft, xr = levels[0].xRight;
  int32_t j = 0;
  // The row of the top; a field walk starts at the nearest row of its parity above it.
  const auto top = static_cast<int64_t>(std::ceil(levels[0].yLeft - 0.5));
  // y is the upper end of a band one unit high, centred on the row number. A top at 10.2 gives row
  // 10 and y = 10.5, with the band reaching down to 9.5; a top at 10.6 gives row 11 and y = 11.5.
  double y = static_cast<double>(top) + 0.5;
  if constexpr (kRows == Rows::kOdd) {
    // With top 10 the odd walk starts at y = 11.5, which is row 11; steps of 2 then keep the
    // parity.
    if (top % 2 == 0) y += 1;
  } else if constexpr (kRows == Rows::kEven) {
    // A top in row -1 is not raised, since that would put the span of a polygon below the frame
    // into row 0.
    if (top % 2 != 0 && top > 0) y += 1;
  }
  constexpr double kStep = kRows == Rows::kAll ? 1 : 2;
  double sl = LeftSlope(levels[0], levels[1]), sr = RightSlope(levels[0], levels[1]);
  for (;;) {
    // Every level inside the current row's band widens its span.
    while (y - 1 < levels[j + 1].yLeft) {
      // xl and xr still hold the edges at the upper end of the band, so a corner between two rows
      // is not lost from the span. Taking the minimum and maximum covers edges that lean either
      // way.
      xl = std::min(xl, levels[j + 1].xLeft);
      xr = std::max(xr, levels[j + 1].xRight);
      ++j;
      // Tested before the slopes are renewed, because they read level j + 1. At the last level the
      // polygon ends inside this band, so its row is drawn and the walk is over, without a further
      // report.
      if (j >= levelCount - 1) {
        DrawRow(y, xl + 0.5, xr + 0.5, columns, rows, source, dest, draw, userAddress);
        return;
      }
      sl = LeftSlope(levels[j], levels[j + 1]);
      sr = RightSlope(levels[j], levels[j + 1]);
    }
    const EdgeLevel& level = levels[j];
    // The edges at the lower end of the band, y - 1, as descent from the level times slope. With
    // the level at x 4 and height 10.2, slope 2 and y = 10.5, the descent is 0.7 and el is 5.4.
    const double el = ((level.yLeft - y) + 1) * sl + level.xLeft;
    const double er = ((level.yRight - y) + 1) * sr + level.xRight;
    xl = std::min(xl, el);
    xr = std::max(xr, er);
    // The offsets make these rows slightly wider than the last one, which adds 0.5 on both sides.
    // A left edge at 3.55 becomes 3.95 and starts in column 3 here, but becomes 4.05 and starts in
    // column 4 in the last row.
    DrawRow(y, xl + 0.4, xr + 0.6, columns, rows, source, dest, draw, userAddress);
    // The next band starts from the bare edge, not from the widened span, or one corner would
    // widen every row below it. In a field walk that band is two units high and so takes in the
    // skipped row.
    xl = el;
    xr = er;
    y -= kStep;
    if (progressIndicate) {
      // y has already moved on, so the report counts from the row to be drawn next.
      const auto at = static_cast<int64_t>(std::trunc(y));
      if constexpr (kRows == Rows::kAll) {
        progressIndicate(Report(rows - at, rows), rows);
      } else if constexpr (kRows == Rows::kOdd) {
        progressIndicate(Report(rows / 2 - at / 2, rows), rows);
      } else {
        // The odd walk reports up to half of rows and the even walk the other half, so the two in
        // that order make one run. With 480 rows, row 477 in the odd walk gives 240 - 238 = 2, and
        // row 478 in the even walk gives 480 - 239 = 241.
        progressIndicate(Report(rows - at / 2, rows), rows);
      }
    }
  }
}

}  // namespace

// Takes the first of several points at the greatest y. The neighbour is an adjacent point at
// exactly the same height, the other end of a flat top, or -1 for a single peak; if both adjacent
// points qualify, the previous one wins.
void FindTopVertex(const Point* points, int32_t count, int32_t* top, int32_t* neighbour) {
  *top = *neighbour = -1;
  // Points with NaN or a y not above this value are passed over, and if no other is left both
  // results stay -1.
  double greatest = -1e200;
  for (int32_t i = 0; i < count; ++i) {
    if (points[i].y > greatest) {
      *top = i;
      greatest = points[i].y;
    }
  }
  if (*top < 0) return;
  const int32_t next = Wrap(*top + 1, count), previous = Wrap(*top - 1, count);
  if (points[next].y == greatest) *neighbour = next;
  if (points[previous].y == greatest) *neighbour = previous;
}

// Walks two chains of points down from the top, one on each side, and writes a level at every
// height where either has a point. levels needs room for count entries. Both ends of a level share
// one height, given a neighbour level with the top, and each level lies strictly below the one
// before.
void BuildEdgeList(const Point* points, EdgeLevel* levels, int32_t count, int32_t top,
                   int32_t neighbour, int32_t* levelCount) {
  *levelCount = 0;
  if (count < 1 || top < 0 || top >= count || neighbour >= count) return;
  Point left = points[top], right = points[top];
  Chain leftChain, rightChain;
  if (neighbour >= 0) {
    const bool exchanged = points[neighbour].x < points[top].x;
    if (exchanged)
      left = points[neighbour];
    else
      right = points[neighbour];
    // Of the pair, the point followed by the other walks backward from its previous point.
    const bool topLeads = Wrap(top + 1, count) == neighbour;
    // The chains must leave the flat top in opposite directions. With 4 points, top 0 and
    // neighbour 1, the backward chain starts at point 3 and the forward one at point 2.
    const int32_t backward = topLeads ? top : neighbour, forward = topLeads ? neighbour : top;
    const Chain back{Wrap(backward - 1, count), -1}, ahead{Wrap(forward + 1, count), +1};
    const int32_t leftPoint = exchanged ? neighbour : top;
    leftChain = leftPoint == backward ? back : ahead;
    rightChain = leftPoint == backward ? ahead : back;
  } else {
    const int32_t p = Wrap(top - 1, count), n = Wrap(top + 1, count);
    const Point &P = points[p], &N = points[n], &T = points[top];
    // The sides are told apart at the height of the higher adjacent point, where both edges exist.
    // With T (5, 10), P (9, 0) and N (2, 5), the edge to P is at x 7 at height 5, right of N, so P
    // starts the right chain.
    const bool pRightOfN = P.y < N.y   ? EdgeX(T, P, N.y) > N.x
                           : P.y > N.y ? EdgeX(T, N, P.y) < P.x
                                       : P.x > N.x;
    leftChain = pRightOfN ? Chain{n, +1} : Chain{p, -1};
    rightChain = pRightOfN ? Chain{p, -1} : Chain{n, +1};
  }
  int32_t written = 0;
  levels[written++] = {left.x, left.y, right.x, right.y};
  while (written < count) {
    const Point &vl = points[leftChain.next], &vr = points[rightChain.next];
    // Stops at a flat bottom, where the chains have crossed, and wherever a chain no longer
    // descends. This also keeps the divisor in EdgeX from being zero.
    if (!(vl.y < left.y && vr.y < right.y)) break;
    const auto stepOn = [count](Chain& chain) {
      chain.next = Wrap(chain.next + chain.step, count);
    };
    if (vl.y == vr.y) {
      left = vl, right = vr;
      stepOn(leftChain), stepOn(rightChain);
    } else if (vr.y > vl.y) {
      // Only the chain that reached its point moves on; the other side is cut at that height and
      // still aims for the same point.
      left = {EdgeX(left, vl, vr.y), vr.y}, right = vr;
      stepOn(rightChain);
    } else {
      right = {EdgeX(right, vr, vl.y), vl.y}, left = vl;
      stepOn(leftChain);
    }
    levels[written++] = {left.x, left.y, right.x, right.y};
  }
  *levelCount = written;
}

void ScanPolygon(const EdgeLevel* levels, int32_t levelCount, int32_t columns, int32_t rows,
                 const uint32_t* source, uint32_t* dest, PixelRoutine pixel, int32_t user,
                 ProgressIndicateProc progressIndicate) {
  Scan<Rows::kAll>(levels, levelCount, columns, rows, source, dest, PixelDraw{pixel}, user,
                   progressIndicate);
}

void ScanPolygonOddRows(const EdgeLevel* levels, int32_t levelCount, int32_t columns, int32_t rows,
                        const uint32_t* source, uint32_t* dest, PixelRoutine pixel, int32_t user,
                        ProgressIndicateProc progressIndicate) {
  Scan<Rows::kOdd>(levels, levelCount, columns, rows, source, dest, PixelDraw{pixel}, user,
                   progressIndicate);
}

void ScanPolygonEvenRows(const EdgeLevel* levels, int32_t levelCount, int32_t columns, int32_t rows,
                         const uint32_t* source, uint32_t* dest, PixelRoutine pixel, int32_t user,
                         ProgressIndicateProc progressIndicate) {
  Scan<Rows::kEven>(levels, levelCount, columns, rows, source, dest, PixelDraw{pixel}, user,
                    progressIndicate);
}

void ScanPolygonSpans(const EdgeLevel* levels, int32_t levelCount, int32_t columns, int32_t rows,
                      const uint32_t* source, uint32_t* dest, SpanRoutine span, int32_t user,
                      ProgressIndicateProc progressIndicate) {
  Scan<Rows::kAll>(levels, levelCount, columns, rows, source, dest, SpanDraw{span}, user,
                   progressIndicate);
}

void ScanPolygonOddRowSpans(const EdgeLevel* levels, int32_t levelCount, int32_t columns,
                            int32_t rows, const uint32_t* source, uint32_t* dest, SpanRoutine span,
                            int32_t user, ProgressIndicateProc progressIndicate) {
  Scan<Rows::kOdd>(levels, levelCount, columns, rows, source, dest, SpanDraw{span}, user,
                   progressIndicate);
}

void ScanPolygonEvenRowSpans(const EdgeLevel* levels, int32_t levelCount, int32_t columns,
                             int32_t rows, const uint32_t* source, uint32_t* dest, SpanRoutine span,
                             int32_t user, ProgressIndicateProc progressIndicate) {
  Scan<Rows::kEven>(levels, levelCount, columns, rows, source, dest, SpanDraw{span}, user,
                    progressIndicate);
}

}  // namespace geometry
