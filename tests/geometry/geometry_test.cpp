#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "geometry/footprint_sampling.h"
#include "geometry/footprint_spans.h"
#include "geometry/orientation_projection.h"
#include "geometry/polygon_scan.h"
#include "geometry/quad_mapping.h"
#include "geometry/sine_cosine.h"
#include "geometry/triangle_sampling.h"
#include "harness.h"

using harness::Argb;
using namespace geometry;

namespace geometry {
bool operator==(const EdgeLevel& a, const EdgeLevel& b) {
  return a.xLeft == b.xLeft && a.yLeft == b.yLeft && a.xRight == b.xRight && a.yRight == b.yRight;
}
std::ostream& operator<<(std::ostream& os, const EdgeLevel& l) {
  return os << "(" << l.xLeft << ", " << l.yLeft << ", " << l.xRight << ", " << l.yRight << ")";
}
bool operator==(const Sample& a, const Sample& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}
std::ostream& operator<<(std::ostream& os, const Sample& s) {
  return os << "(" << s.red << ", " << s.green << ", " << s.blue << ", " << s.alpha << ")";
}
}  // namespace geometry

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

uint64_t Bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

void ExpectMatrix(const Matrix& m, std::initializer_list<double> want, const char* what) {
  const double* w = want.begin();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(m[i][j], w[i * 3 + j]) << what << " [" << i << "][" << j << "]";
}

// The sine and cosine are the same bits in every build, within an ulp of the C library's.
TEST(Geometry, SineCosineIsReproducible) {
  struct Case {
    double degrees;
    uint64_t sine, cosine;
  } cases[] = {
      {0, 0, 0x3ff0000000000000},
      {90, 0x3ff0000000000000, 0x3e1ed60a11a62633},
      {324, 0xbfe2cf230743d305, 0x3fe9e377998df4aa},
      {123.456, 0x3feab2a9b315287f, 0xbfe1a4386fb91f51},
      {-7000.25, 0xbfd5a06dfe3bece6, 0xbfee1e1d1055f9f1},
      {1e30, 0xbfe0d7bfdfdd6aab, 0x3feb3576a0640f73},
  };
  for (const Case& c : cases) {
    double s, co;
    SineCosine(Radians(c.degrees), &s, &co);
    EXPECT_EQ(Bits(s), c.sine) << c.degrees;
    EXPECT_EQ(Bits(co), c.cosine) << c.degrees;
    if (std::fabs(c.degrees) < 1e6) {
      EXPECT_LE(std::fabs(s - std::sin(Radians(c.degrees))), 2e-16) << c.degrees;
      EXPECT_LE(std::fabs(co - std::cos(Radians(c.degrees))), 2e-16) << c.degrees;
    }
  }
  for (double x : {kNaN, kInf, -kInf}) {
    double s, co;
    SineCosine(x, &s, &co);
    EXPECT_TRUE(std::isnan(s) && std::isnan(co));
  }
}

// 720 x 576 at the default keys of frame 0: the eye and the depth, and corners on the frame's.
TEST(Geometry, ProjectionWorkedValues) {
  const Eye eye = EyeOf(720, 576);
  EXPECT_EQ(eye.D, std::sqrt(850176.0));
  EXPECT_NEAR(eye.D, 922.04989019033, 1e-10);
  EXPECT_NEAR(eye.r, 230.51247254758, 1e-10);
  const Projection natural = ProjectOrientation(eye, 720, 576, {0, 0, 100, 0, 0, 0});
  EXPECT_NEAR(natural.S, 1152.56236273791, 1e-10);
  const Point frameCorners[4] = {{0, 0}, {720, 0}, {720, 576}, {0, 576}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(natural.quad[i].x, frameCorners[i].x, 1e-12) << i;
    EXPECT_NEAR(natural.quad[i].y, frameCorners[i].y, 1e-12) << i;
  }
  // Size 200 is one and a half times about the centre, exactly here.
  const Projection large = ProjectOrientation(eye, 720, 576, {0, 0, 200, 0, 0, 0});
  const Point largeCorners[4] = {{-180, -144}, {900, -144}, {900, 720}, {-180, 720}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(large.quad[i].x, largeCorners[i].x) << i;
    EXPECT_EQ(large.quad[i].y, largeCorners[i].y) << i;
  }
  // A positive Spin Z turns counter-clockwise: corner 1 (bottom right) moves up.
  const Projection turned = ProjectOrientation(eye, 720, 576, {0, 0, 100, 0, 0, Radians(90)});
  EXPECT_NEAR(turned.quad[1].x, 360 + 288, 1e-6);
  EXPECT_NEAR(turned.quad[1].y, 288 + 360, 1e-6);
  // Center X 50 puts the centre on the right edge.
  const Projection right = ProjectOrientation(eye, 720, 576, {50, 0, 100, 0, 0, 0});
  EXPECT_NEAR((right.quad[0].x + right.quad[2].x) / 2, 720, 1e-9);
  // 64-bit squares: a frame whose squares overflow 32 bits keeps its diagonal.
  EXPECT_EQ(EyeOf(50000, 40000).D, std::sqrt(4100000000.0));
}

TEST(Geometry, QuadMappingWorkedValues) {
  struct Case {
    const char* name;
    Point quad[4];
    int32_t columns, rows;
    std::initializer_list<double> forward, inverse;
  } cases[] = {
      {"identity",
       {{0, 0}, {720, 0}, {720, 576}, {0, 576}},
       720,
       576,
       {1, 0, 0, 0, 1, 0, 0, 0, 1},
       {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"one and a half",
       {{-180, -144}, {900, -144}, {900, 720}, {-180, 720}},
       720,
       576,
       {1.5, 0, 0, 0, 1.5, 0, -180, -144, 1},
       {1.5, 0, 0, 0, 1.5, 0, 270, 216, 2.25}},
      {"trapezoid",
       {{0, 0}, {100, 0}, {75, 100}, {25, 100}},
       100,
       100,
       {1, 0, 0, 0.5, 2, 0.01, 0, 0, 1},
       {2, 0, 0, -0.5, 1, -0.01, 0, 0, 2}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(ComputeQuadMapping(c.quad, c.columns, c.rows)) << c.name;
    ExpectMatrix(PassMapping().forwardMap, c.forward, c.name);
    ExpectMatrix(PassMapping().inverseMap, c.inverse, c.name);
    for (int i = 0; i < 4; ++i) {  // the source corners land on the quadrilateral's
      const double u = i == 1 || i == 2 ? c.columns : 0, v = i >= 2 ? c.rows : 0;
      double X, Y;
      ProjectPoint(u, v, &X, &Y, PassMapping().forwardMap);
      EXPECT_NEAR(X, c.quad[i].x, 1e-12) << c.name << " corner " << i;
      EXPECT_NEAR(Y, c.quad[i].y, 1e-12) << c.name << " corner " << i;
    }
  }
  double u, v;
  ComputeQuadMapping(cases[1].quad, 720, 576);
  ProjectPoint(0, 0, &u, &v, PassMapping().inverseMap);
  EXPECT_EQ(u, 120);
  EXPECT_EQ(v, 96);
  ProjectPoint(360, 288, &u, &v, PassMapping().inverseMap);
  EXPECT_EQ(u, 360);
  EXPECT_EQ(v, 288);
  ComputeQuadMapping(cases[2].quad, 100, 100);  // projective, not affine
  ProjectPoint(50, 50, &u, &v, PassMapping().forwardMap);
  EXPECT_EQ(u, 50);
  EXPECT_NEAR(v, 200.0 / 3, 1e-12);
  ProjectPoint(50, 50, &u, &v, PassMapping().inverseMap);
  EXPECT_EQ(u, 50);
  EXPECT_NEAR(v, 100.0 / 3, 1e-12);

  // No mapping, and the pass's mapping stays as it was.
  const uint64_t generation = PassGeneration();
  const Point none[][4] = {
      {{0, 0}, {10, 0}, {20, 0}, {30, 0}},        // corners 1, 2, 3 on one line
      {{5, 5}, {5, 5}, {5, 5}, {5, 5}},           // collapsed
      {{0, 0}, {kNaN, 0}, {720, 576}, {0, 576}},  // not finite
      {{0, 0}, {kInf, 0}, {720, 576}, {0, 576}},
      {{0, 0}, {1e300, 0}, {1e300, 1e300}, {0, 1e-300}},  // matrix elements overflow
  };
  for (const auto& quad : none) EXPECT_FALSE(ComputeQuadMapping(quad, 720, 576));
  EXPECT_FALSE(ComputeQuadMapping(cases[0].quad, 0, 576));
  EXPECT_FALSE(ComputeQuadMapping(cases[0].quad, 720, 0));
  EXPECT_EQ(PassGeneration(), generation);
  ExpectMatrix(PassMapping().forwardMap, {1, 0, 0, 0.5, 2, 0.01, 0, 0, 1}, "kept");
}

struct Levels {
  int32_t top, neighbour;
  std::vector<EdgeLevel> levels;
};

Levels Build(const std::vector<Point>& points) {
  Levels out;
  EdgeLevel levels[8];
  int32_t n = -1;
  FindTopVertex(points.data(), int32_t(points.size()), &out.top, &out.neighbour);
  BuildEdgeList(points.data(), levels, int32_t(points.size()), out.top, out.neighbour, &n);
  out.levels.assign(levels, levels + n);
  return out;
}

TEST(Geometry, TopVertexAndEdgeLevels) {
  const std::vector<EdgeLevel> rectangle = {{0, 4, 8, 4}, {0, 0, 8, 0}};
  const std::vector<EdgeLevel> diamond = {{5, 10, 5, 10}, {0, 5, 10, 5}, {5, 0, 5, 0}};
  struct Case {
    std::vector<Point> points;
    int32_t top, neighbour;
    std::vector<EdgeLevel> levels;
  } cases[] = {
      {{{0, 0}, {8, 0}, {8, 4}, {0, 4}}, 2, 3, rectangle},
      {{{0, 4}, {0, 0}, {8, 0}, {8, 4}}, 0, 3, rectangle},
      {{{8, 4}, {0, 4}, {0, 0}, {8, 0}}, 0, 1, rectangle},
      {{{5, 0}, {10, 5}, {5, 10}, {0, 5}}, 2, -1, diamond},
      {{{0, 5}, {5, 10}, {10, 5}, {5, 0}}, 1, -1, diamond},
      {{{10, 10}, {0, 10}, {1, 2}, {9, 6}}, 0, 1, {{0, 10, 10, 10}, {0.5, 6, 9, 6}, {1, 2, 1, 2}}},
      // No height: one level, the top and its previous point, which replaces the next one.
      {{{0, 3}, {5, 3}, {9, 3}, {2, 3}}, 0, 3, {{0, 3, 2, 3}}},
  };
  for (const Case& c : cases) {
    const Levels got = Build(c.points);
    EXPECT_EQ(got.top, c.top);
    EXPECT_EQ(got.neighbour, c.neighbour);
    EXPECT_EQ(got.levels, c.levels) << "top " << c.top;
  }
  // Not convex, not finite, or no y above -1e200: the list stays within its room.
  const std::vector<Point> odd[] = {
      {{0, 0}, {10, 10}, {10, 0}, {0, 10}},  // a bow tie
      {{0, 9}, {10, 0}, {5, 8}, {0, 1}},
      {{kNaN, 0}, {1, kNaN}, {kInf, -kInf}, {0, 1}},
      {{kNaN, kNaN}, {kNaN, kNaN}, {kNaN, kNaN}, {kNaN, kNaN}},
      {{0, -1e300}, {1, -1e300}, {1, -2e300}, {0, -2e300}},
  };
  for (const auto& points : odd) EXPECT_LE(Build(points).levels.size(), 4u);
  EXPECT_EQ(Build(odd[4]).top, -1);
  EXPECT_TRUE(Build(odd[4]).levels.empty());
}

// What a scan calls: (column, row) in order, and the reports.
struct Visits {
  std::vector<std::pair<int32_t, int32_t>> pixels;
  harness::Progress progress;
  std::vector<std::tuple<int32_t, int32_t, int32_t>> spanCalls;  // (row, first, last)
};
Visits* g_visits = nullptr;

void RecordPixel(int32_t column, int32_t row, int32_t, int32_t, const uint32_t*, uint32_t*,
                 const int32_t* user) {
  EXPECT_EQ(*user, 0);
  g_visits->pixels.emplace_back(column, row);
}
int32_t RecordProgress(int32_t current, int32_t total) {
  g_visits->progress.emplace_back(current, total);
  return 0;
}

void RecordSpan(int32_t first, int32_t last, int32_t row, int32_t, int32_t, const uint32_t*,
                uint32_t*, const int32_t* user) {
  EXPECT_EQ(*user, 0);
  for (int32_t column = first; column <= last; ++column) g_visits->pixels.emplace_back(column, row);
  g_visits->spanCalls.emplace_back(row, first, last);
}

using ScanRoutine = decltype(&ScanPolygon);

// The same walk with one call per row span.
Visits SpanScan(ScanRoutine scan, const std::vector<EdgeLevel>& levels, int32_t columns,
                int32_t rows) {
  const auto spans = scan == ScanPolygon          ? ScanPolygonSpans
                     : scan == ScanPolygonOddRows ? ScanPolygonOddRowSpans
                                                  : ScanPolygonEvenRowSpans;
  Visits visits;
  g_visits = &visits;
  spans(levels.data(), int32_t(levels.size()), columns, rows, nullptr, nullptr, RecordSpan, 0,
        RecordProgress);
  g_visits = nullptr;
  return visits;
}

Visits Scan(ScanRoutine scan, const std::vector<EdgeLevel>& levels, int32_t columns, int32_t rows,
            bool progress = true) {
  Visits visits;
  g_visits = &visits;
  scan(levels.data(), int32_t(levels.size()), columns, rows, nullptr, nullptr, RecordPixel, 0,
       progress ? RecordProgress : nullptr);
  g_visits = nullptr;
  return visits;
}

// The spans of a visit list, row by row as visited: (row, first column, last column).
std::vector<std::tuple<int32_t, int32_t, int32_t>> Spans(const Visits& v) {
  std::vector<std::tuple<int32_t, int32_t, int32_t>> spans;
  for (auto [column, row] : v.pixels) {
    if (!spans.empty() && std::get<0>(spans.back()) == row &&
        std::get<2>(spans.back()) + 1 == column)
      std::get<2>(spans.back()) = column;
    else
      spans.emplace_back(row, column, column);
  }
  return spans;
}

TEST(Geometry, ScanPolygonRowsSpansAndReports) {
  using Spans_ = std::vector<std::tuple<int32_t, int32_t, int32_t>>;
  const std::vector<EdgeLevel> frame = {{0, 4, 8, 4}, {0, 0, 8, 0}};
  struct Case {
    const char* name;
    ScanRoutine scan;
    std::vector<EdgeLevel> levels;
    int32_t columns, rows;
    Spans_ spans;
    harness::Progress progress;
  } cases[] = {
      {"frame",
       ScanPolygon,
       frame,
       8,
       4,
       {{3, 0, 7}, {2, 0, 7}, {1, 0, 7}, {0, 0, 7}},
       {{1, 4}, {2, 4}, {3, 4}, {4, 4}}},
      {"odd rows",
       ScanPolygonOddRows,
       frame,
       8,
       4,
       {{3, 0, 7}, {1, 0, 7}},
       {{1, 4}, {2, 4}, {2, 4}}},
      {"even rows", ScanPolygonEvenRows, frame, 8, 4, {{2, 0, 7}, {0, 0, 7}}, {{3, 4}, {4, 4}}},
      {"side point in a band",
       ScanPolygon,
       {{50, 20.3, 50, 20.3}, {0, 10, 100, 10}, {50, 0.2, 50, 0.2}},
       200,
       40,
       {},
       {}},
      {"flat triangle",
       ScanPolygon,
       {{6, 10.3, 6, 10.3}, {2, 10.1, 9, 10.1}},
       20,
       20,
       {{10, 2, 9}},
       {}},
      {"above the frame",
       ScanPolygon,
       {{0, 10, 8, 10}, {0, 6, 8, 6}},
       8,
       4,
       {},
       {{-5, 4}, {-4, 4}, {-3, 4}, {-2, 4}}},
      // The right end of a span reaches column 0 above -1.6 (truncation toward zero).
      {"right end at -1.55",
       ScanPolygon,
       {{-5, 3, -1.55, 3}, {-5, 1, -1.55, 1}},
       8,
       4,
       {{3, 0, 0}, {2, 0, 0}},
       {{2, 4}, {3, 4}}},
      {"right end at -1.65",
       ScanPolygon,
       {{-5, 3, -1.65, 3}, {-5, 1, -1.65, 1}},
       8,
       4,
       {},
       {{2, 4}, {3, 4}}},
  };
  for (const Case& c : cases) {
    const Visits v = Scan(c.scan, c.levels, c.columns, c.rows);
    // The span walk: the same pixels and reports, one call for each row's span.
    const Visits bySpan = SpanScan(c.scan, c.levels, c.columns, c.rows);
    EXPECT_EQ(bySpan.pixels, v.pixels) << c.name;
    EXPECT_EQ(bySpan.progress, v.progress) << c.name;
    EXPECT_EQ(bySpan.spanCalls, Spans(v)) << c.name;
    if (std::string(c.name) == "side point in a band") {
      const Spans_ spans = Spans(v);
      for (auto [row, first, last] : spans) {
        if (row == 10) {
          EXPECT_EQ(std::make_pair(first, last), std::make_pair(0, 100));
        }
        if (row == 9 || row == 11) {
          EXPECT_EQ(std::make_pair(first, last), std::make_pair(2, 98)) << row;
        }
      }
      continue;
    }
    EXPECT_EQ(Spans(v), c.spans) << c.name;
    EXPECT_EQ(v.progress, c.progress) << c.name;
    const Visits quiet = Scan(c.scan, c.levels, c.columns, c.rows, false);
    EXPECT_EQ(quiet.pixels, v.pixels) << c.name;
    EXPECT_TRUE(quiet.progress.empty()) << c.name;
  }
  // The whole frame of 720 x 576: every pixel once, rows from the top, reports (1, H) to (H, H).
  const Visits whole = Scan(ScanPolygon, {{0, 576, 720, 576}, {0, 0, 720, 0}}, 720, 576);
  ASSERT_EQ(whole.pixels.size(), 720u * 576u);
  EXPECT_EQ(whole.pixels.front(), std::make_pair(0, 575));
  EXPECT_EQ(whole.pixels.back(), std::make_pair(719, 0));
  ASSERT_EQ(whole.progress.size(), 576u);
  for (int32_t i = 0; i < 576; ++i) EXPECT_EQ(whole.progress[i], std::make_pair(i + 1, 576));
}

// Lists a scan is not built for end without a call outside the frame, and those it cannot walk
// (one level, not finite, or far beyond the frame) draw and report nothing.
TEST(Geometry, ScanPolygonDegenerateLists) {
  const std::vector<EdgeLevel> lists[] = {
      {{0, 3, 8, 3}},
      {{0, kNaN, 8, kNaN}, {0, 0, 8, 0}},
      {{kNaN, 3, kInf, 3}, {-kInf, 0, kNaN, 0}},
      {{0, 1e300, 8, 1e300}, {0, -1e300, 8, -1e300}},
      {{0, 1e7, 8, 1e7}, {0, 0, 8, 0}},
  };
  for (ScanRoutine scan : {ScanPolygon, ScanPolygonOddRows, ScanPolygonEvenRows})
    for (const auto& levels : lists) {
      const Visits v = Scan(scan, levels, 8, 4);
      EXPECT_TRUE(v.pixels.empty());
      EXPECT_TRUE(v.progress.empty());
    }
  // Rising levels, a bow tie, slopes that overflow: only pixels of the frame, and the walk ends.
  const std::vector<EdgeLevel> odd[] = {
      {{0, 1, 8, 1}, {0, 3, 8, 3}, {2, 2, 3, 2}},
      {{8, 4, 0, 4}, {0, 0, 8, 0}},
      {{0, 3, 8, 3}, {-1e200, 3 - 1e-12, 1e200, 3 - 1e-12}, {0, 0, 1, 0}},
      {{0, 3, 8, 3}, {1, 2, 7, 2}, {1, 2, 7, 2}, {0, 0, 8, 0}},  // levels of equal height
  };
  for (ScanRoutine scan : {ScanPolygon, ScanPolygonOddRows, ScanPolygonEvenRows})
    for (const auto& levels : odd)
      for (auto [column, row] : Scan(scan, levels, 8, 4).pixels) {
        EXPECT_TRUE(column >= 0 && column < 8 && row >= 0 && row < 4) << column << ", " << row;
      }
}

Sample At(FieldRows rows, double u, double v, int32_t columns, int32_t rowCount,
          const std::vector<uint32_t>& pixels) {
  double r, g, b, a;
  if (rows == FieldRows::kAll)
    SampleTriangle(u, v, columns, rowCount, pixels.data(), &r, &g, &b, &a);
  if (rows == FieldRows::kEven)
    SampleTriangleEvenField(u, v, columns, rowCount, pixels.data(), &r, &g, &b, &a);
  if (rows == FieldRows::kOdd)
    SampleTriangleOddField(u, v, columns, rowCount, pixels.data(), &r, &g, &b, &a);
  return {r, g, b, a};
}

TEST(Geometry, ThreePointSamples) {
  // 4 columns x 6 rows; pixel (column, row).
  std::vector<uint32_t> p(24, Argb(255, 10, 20, 30));
  const auto at = [&](int32_t c, int32_t r) -> uint32_t& { return p[size_t(r) * 4 + c]; };
  at(0, 1) = Argb(200, 100, 50, 0);
  at(1, 1) = Argb(0, 255, 255, 255);  // transparent, colour ignored
  at(2, 1) = Argb(100, 0, 100, 200);
  at(1, 2) = Argb(100, 200, 0, 100);
  at(0, 2) = Argb(100, 60, 60, 60);
  at(0, 0) = Argb(100, 0, 0, 0);
  at(0, 3) = Argb(50, 90, 80, 70);
  at(0, 4) = Argb(150, 30, 40, 50);
  struct Case {
    FieldRows rows;
    double u, v;
    Sample want;
  } cases[] = {
      {FieldRows::kAll, 0, 1, {100, 50, 0, 200}},     // on a centre: the pixel itself
      {FieldRows::kAll, 1, 1, {100, 50, 150, 0}},     // alpha 0: mean of (2, 1) and (1, 2)
      {FieldRows::kAll, -0.5, 1, {100, 50, 0, 100}},  // half a pixel out: half the alpha
      {FieldRows::kAll, -0.25, 1, {100, 50, 0, 150}},
      {FieldRows::kAll, -1.01, 1, {0, 0, 0, 0}},
      {FieldRows::kAll, 4, 1, {0, 0, 0, 0}},
      {FieldRows::kAll, 0, 6, {0, 0, 0, 0}},
      {FieldRows::kAll, 0, -1.5, {0, 0, 0, 0}},
      {FieldRows::kEven, 0, 3, {45, 50, 55, 125}},  // rows 2 and 4
      {FieldRows::kEven, 0, 2, {60, 60, 60, 100}},
      {FieldRows::kOdd, 0, 0, {100, 50, 0, 100}},  // row 1 and row -1 outside
      {FieldRows::kOdd, 0, 2, {95, 65, 35, 125}},  // rows 1 and 3
      {FieldRows::kAll, kNaN, 1, {0, 0, 0, 0}},
      {FieldRows::kEven, 1, kInf, {0, 0, 0, 0}},
      {FieldRows::kOdd, -kInf, kNaN, {0, 0, 0, 0}},
      {FieldRows::kAll, 3e9, -3e9, {0, 0, 0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(At(c.rows, c.u, c.v, 4, 6, p), c.want) << "u " << c.u << " v " << c.v;
  // Rule 4 with a transparent nearest pixel, toward (0, 1) across and (1, 2) up.
  at(1, 1) = Argb(0, 0, 0, 0);
  EXPECT_EQ(At(FieldRows::kAll, 0.75, 1.25, 4, 6, p), (Sample{150, 25, 50, 75}));

  // The field forms read only their own rows, wherever they sample.
  for (FieldRows rows : {FieldRows::kEven, FieldRows::kOdd}) {
    std::vector<uint32_t> a(24), b(24);
    for (size_t i = 0; i < 24; ++i) {
      const bool own = (i / 4) % 2 == (rows == FieldRows::kEven ? 0u : 1u);
      a[i] = own ? Argb(uint32_t(i * 9 % 256), uint32_t(i * 7), uint32_t(i * 3), 40) : 0;
      b[i] = own ? a[i] : Argb(255, 255, 255, 255);
    }
    for (double v = -3; v <= 9; v += 0.125)
      for (double u = -3; u <= 7; u += 0.375)
        ASSERT_EQ(At(rows, u, v, 4, 6, a), At(rows, u, v, 4, 6, b)) << u << ", " << v;
  }
}

// The per-pixel routines under set mappings (the destination the size of the source).
struct Picture {
  int32_t columns, rows;
  std::vector<uint32_t> pixels, dest;
  Picture(int32_t c, int32_t r, uint32_t fill) : columns(c), rows(r), pixels(size_t(c) * r, fill) {
    dest.assign(pixels.size(), 0xDEADBEEF);
  }
  uint32_t& at(int32_t c, int32_t r) { return pixels[size_t(r) * columns + c]; }
  uint32_t out(int32_t c, int32_t r) const { return dest[size_t(r) * columns + c]; }
};

void SetMapping(std::initializer_list<double> forward, std::initializer_list<double> inverse) {
  QuadMapping m;
  std::copy(forward.begin(), forward.end(), &m.forwardMap[0][0]);
  std::copy(inverse.begin(), inverse.end(), &m.inverseMap[0][0]);
  SetPassMapping(m);
}

TEST(Geometry, FootprintSums) {
  // The identity: each footprint holds one centre, the pixel comes through as it is.
  {
    Picture pic(5, 4, 0);
    for (size_t i = 0; i < pic.pixels.size(); ++i)
      pic.pixels[i] =
          Argb(uint32_t(1 + i * 13), uint32_t(i * 7), uint32_t(255 - i), uint32_t(i * 29 % 256));
    SetMapping({1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 5; ++x)
        RenderPixel(x, y, 5, 4, pic.pixels.data(), pic.dest.data(), nullptr);
    EXPECT_EQ(pic.dest, pic.pixels);
  }
  // Destination (x, y) at source (2x + 0.5, 2y + 0.5): four pixels, each with its opposite.
  const std::initializer_list<double> halfForward = {0.5, 0, 0, 0, 0.5, 0, -0.25, -0.25, 1};
  const std::initializer_list<double> halfInverse = {2, 0, 0, 0, 2, 0, 0.5, 0.5, 1};
  {
    Picture pic(8, 8, 0);
    pic.at(4, 4) = Argb(255, 200, 0, 0);
    pic.at(5, 4) = Argb(100, 0, 200, 0);
    pic.at(4, 5) = Argb(50, 0, 0, 200);
    pic.at(5, 5) = Argb(0, 255, 255, 255);
    SetMapping(halfForward, halfInverse);
    RenderPixel(2, 2, 8, 8, pic.pixels.data(), pic.dest.data(), nullptr);
    // sumA 810 over count 8; red 2 x 255 x 200 / 810 = 125.9, green 49.3, blue 24.6.
    EXPECT_EQ(pic.out(2, 2), Argb(101, 125, 49, 24));
    for (size_t i = 0; i < pic.dest.size(); ++i)
      if (i != 2 * 8 + 2) {
        EXPECT_EQ(pic.dest[i], 0xDEADBEEFu) << i;
      }
  }
  // Four transparent pixels, then the five extra positions: one of alpha 200 among them.
  {
    Picture pic(10, 10, Argb(0, 9, 9, 9));
    pic.at(6, 4) = Argb(200, 10, 20, 30);
    SetMapping(halfForward, halfInverse);
    RenderPixel(2, 2, 10, 10, pic.pixels.data(), pic.dest.data(), nullptr);
    EXPECT_EQ(pic.out(2, 2), Argb(11, 10, 20, 30));  // count 18: 200 / 18
    pic.at(6, 4) = Argb(0, 10, 20, 30);
    RenderPixel(2, 2, 10, 10, pic.pixels.data(), pic.dest.data(), nullptr);
    EXPECT_EQ(pic.out(2, 2), 0u);
  }
  // Footprints outside the picture, however large, accumulate nothing: the centre's sample.
  {
    Picture pic(6, 6, Argb(255, 1, 2, 3));
    SetMapping({0.1, 0, 0, 0, 0.1, 0, 3, 3, 1}, {10, 0, 0, 0, 10, 0, -30, -30, 1});
    RenderPixel(0, 0, 6, 6, pic.pixels.data(), pic.dest.data(), nullptr);  // centre at (-30, -30)
    EXPECT_EQ(pic.out(0, 0), 0u);
    // Covers it all: 36 pixels of alpha 255, whose reflections fall outside but for (0, 0)'s.
    RenderPixel(3, 3, 6, 6, pic.pixels.data(), pic.dest.data(), nullptr);
    EXPECT_EQ(pic.out(3, 3), Argb(37 * 255 / 72, 1, 2, 3));
  }
  // The field accumulators one row below the picture: half of row 0's alpha in the even form,
  // none in the odd one.
  {
    Picture pic(4, 4, Argb(200, 50, 60, 70));
    SetMapping({1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    FootprintSum even{1, 0, 1, 0, 0, 0, 0, 0, 0}, odd = even;
    AccumulateFootprintEvenField(1, -1, 4, 4, pic.pixels.data(), &even);
    AccumulateFootprintOddField(1, -1, 4, 4, pic.pixels.data(), &odd);
    // The pixel itself at (1, -1) and its reflection at (1, 1).
    EXPECT_EQ(even.sumA, 100 + 200);
    EXPECT_EQ(odd.sumA, 0 + 200);
    EXPECT_EQ(even.count, 2);
  }
}

// Mappings that do not behave: w at 0 inside the frame, infinite and NaN elements, huge scales.
// Every pixel ends, reads only the source (asan) and writes only its own destination pixel.
TEST(Geometry, FootprintsOfDegenerateMappings) {
  const std::initializer_list<double> maps[][2] = {
      {{1, 0, 1, 0, 1, 0, 0, 0, -3}, {1, 0, 1, 0, 1, 0, 0, 0, -3}},  // w = x - 3
      {{1, 0, 0, 0, 1, 0, 0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 0}},    // w = 0 everywhere
      {{kNaN, 0, 0, 0, 1, 0, 0, 0, 1}, {kInf, 0, 0, 0, kNaN, 0, 0, 0, 1}},
      {{1e-300, 0, 0, 0, 1e-300, 0, 0, 0, 1}, {1e300, 0, 0, 0, 1e300, 0, 0, 0, 1}},
      {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1e9, 3e9, 0, -2e9, 1e9, 0, 5e9, -7e9, 1}},
      {{1, 0, 1e-3, 0, 1, 1e-3, 0, 0, 1}, {1, 2, 0.4, -3, 1, -0.2, 0, 0, 1e-9}},
  };
  for (const auto& map : maps)
    for (auto render : {RenderPixel, RenderPixelOddField, RenderPixelEvenField}) {
      Picture pic(7, 5, Argb(255, 9, 8, 7));
      SetMapping(map[0], map[1]);
      for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 7; ++x) {
          std::vector<uint32_t> before = pic.dest;
          render(x, y, 7, 5, pic.pixels.data(), pic.dest.data(), nullptr);
          for (size_t i = 0; i < before.size(); ++i)
            if (i != size_t(y) * 7 + x) {
              ASSERT_EQ(pic.dest[i], before[i]);
            }
        }
      // Outside the frame nothing is written.
      const std::vector<uint32_t> before = pic.dest;
      render(-1, 0, 7, 5, pic.pixels.data(), pic.dest.data(), nullptr);
      render(7, 0, 7, 5, pic.pixels.data(), pic.dest.data(), nullptr);
      render(0, 5, 7, 5, pic.pixels.data(), pic.dest.data(), nullptr);
      EXPECT_EQ(pic.dest, before);
    }
}

// The per-pixel routines step by step, with nothing kept between pixels and nothing skipped:
// the footprint's four corners, its levels, every centre in it accumulated, the five extra
// positions, the three-point sample. What the routines keep and skip must change no pixel.
struct Form {
  decltype(&RenderPixel) render;
  decltype(&AccumulateFootprint) accumulate;
  decltype(&SampleTriangle) sample;
  decltype(&RenderSpan) span;
};
constexpr Form kForms[] = {
    {RenderPixel, AccumulateFootprint, SampleTriangle, RenderSpan},
    {RenderPixelOddField, AccumulateFootprintOddField, SampleTriangleOddField, RenderSpanOddField},
    {RenderPixelEvenField, AccumulateFootprintEvenField, SampleTriangleEvenField,
     RenderSpanEvenField},
};

uint32_t StepByStep(const Form& form, int32_t x, int32_t y, int32_t columns, int32_t rows,
                    const uint32_t* pixels) {
  const Matrix& inverse = PassMapping().inverseMap;
  double u, v;
  ProjectPoint(x, y, &u, &v, inverse);
  FootprintSum sum{double(x), double(y), u, v, 0, 0, 0, 0, 0};
  Point c[4];
  ProjectPoint(x - 0.5, y - 0.5, &c[0].x, &c[0].y, inverse);
  ProjectPoint(x + 0.5, y - 0.5, &c[1].x, &c[1].y, inverse);
  ProjectPoint(x + 0.5, y + 0.5, &c[2].x, &c[2].y, inverse);
  ProjectPoint(x - 0.5, y + 0.5, &c[3].x, &c[3].y, inverse);
  int32_t top, neighbour, n;
  EdgeLevel L[4];
  FindTopVertex(c, 4, &top, &neighbour);
  BuildEdgeList(c, L, 4, top, neighbour, &n);
  if (n >= 2) {
    int32_t row = int32_t(std::min(std::floor(L[0].yLeft), double(rows) - 1));
    for (int32_t k = 0; k < n - 1 && row >= 0; ++k) {
      const double sl = (L[k + 1].xLeft - L[k].xLeft) / (L[k].yLeft - L[k + 1].yLeft);
      const double sr = (L[k + 1].xRight - L[k].xRight) / (L[k].yRight - L[k + 1].yRight);
      double xl = (L[k].yLeft - row) * sl + L[k].xLeft, xr = (L[k].yRight - row) * sr + L[k].xRight;
      for (; row >= L[k + 1].yLeft && row >= 0; --row, xl += sl, xr += sr)
        for (int32_t j = int32_t(std::max(std::ceil(xl), 0.0));
             j <= int32_t(std::min(std::floor(xr), columns - 1.0)); ++j)
          form.accumulate(j, row, columns, rows, pixels, &sum);
    }
  }
  double R, G, B, A;
  if (sum.count < 3) {
    form.sample(u, v, columns, rows, pixels, &R, &G, &B, &A);
  } else {
    if (sum.sumA == 0) {
      const int32_t i0 = int32_t(std::floor(u + 0.5)), j0 = int32_t(std::floor(v + 0.5));
      for (auto [i, j] :
           {std::pair{i0, j0}, {i0, j0 - 1}, {i0 + 1, j0 - 1}, {i0 - 1, j0 - 1}, {i0 + 1, j0}})
        form.accumulate(i, j, columns, rows, pixels, &sum);
      if (sum.sumA == 0) return 0;
    }
    R = sum.sumR / sum.sumA, G = sum.sumG / sum.sumA, B = sum.sumB / sum.sumA;
    A = sum.sumA / sum.count;
  }
  return uint32_t(A) << 24 | (uint32_t(R) & 255) << 16 | (uint32_t(G) & 255) << 8 |
         (uint32_t(B) & 255);
}

std::vector<uint32_t> NoisePicture(int32_t columns, int32_t rows) {
  std::vector<uint32_t> pixels(size_t(columns) * rows);
  uint32_t seed = 7;
  for (uint32_t& p : pixels) p = seed = seed * 1664525u + 1013904223u;
  for (size_t i = 0; i < pixels.size(); i += 5) pixels[i] &= 0x00FFFFFFu;  // some transparent
  return pixels;
}

const Orientation kPoses[] = {
    {0, 0, 100, 0, 0, 0},
    {0, 0, 200, 0, 0, 0},
    {0, 0, 50, 0, 0, Radians(180)},
    {0, 0, 10, 0, 0, Radians(324)},
    {20, -10, 80, Radians(50), Radians(30), Radians(12)},
    {0, 0, 170, Radians(75), 0, Radians(3)},
    {-30, 25, 140, 0, Radians(-60), Radians(200)},
    {0, 0, 100, Radians(89.9), 0, 0},
};

TEST(Geometry, PixelRoutinesMatchTheirStepByStepForm) {
  constexpr int32_t kColumns = 37, kRows = 29;
  const std::vector<uint32_t> pixels = NoisePicture(kColumns, kRows);
  const Eye eye = EyeOf(kColumns, kRows);
  for (const Orientation& pose : kPoses) {
    const Projection p = ProjectOrientation(eye, kColumns, kRows, pose);
    ASSERT_TRUE(ComputeQuadMapping(p.quad, kColumns, kRows));
    for (const Form& form : kForms) {
      std::vector<uint32_t> dest(pixels.size());
      // Rows from the top down, as the scans visit them, so that kept corners are reused.
      for (int32_t y = kRows - 1; y >= 0; --y)
        for (int32_t x = 0; x < kColumns; ++x) {
          form.render(x, y, kColumns, kRows, pixels.data(), dest.data(), nullptr);
          ASSERT_EQ(dest[size_t(y) * kColumns + x],
                    StepByStep(form, x, y, kColumns, kRows, pixels.data()))
              << "size " << pose.size << " at " << x << ", " << y;
        }
    }
  }
}

// The span routines, in both lane widths where the processor has the wide one: every pixel of a
// span as its step-by-step form gives it, nothing outside the span written. Spans of every
// length and start (each lane of the last group, ends beyond the frame), rows in the order of
// the walks and against it, so that kept corner lines are reused, extended and replaced.
TEST(Geometry, SpanRoutinesMatchTheirStepByStepForm) {
  struct Frame {
    int32_t columns, rows;
  };
  // 8200 columns: wider than the lanes keep corners for, every pixel goes through its routine.
  for (const Frame frame : {Frame{37, 29}, Frame{8200, 3}}) {
    const int32_t columns = frame.columns, rows = frame.rows;
    const std::vector<uint32_t> pixels = NoisePicture(columns, rows);
    const Eye eye = EyeOf(columns, rows);
    std::vector<bool> widths = {false};
    if (WideSpansAvailable()) widths.push_back(true);
    for (const bool wide : widths) {
      ASSERT_EQ(UseWideSpans(wide), wide);
      for (const Orientation& pose : kPoses) {
        if (columns > 100 && &pose - kPoses > 2) continue;  // a few poses are enough there
        const Projection p = ProjectOrientation(eye, columns, rows, pose);
        ASSERT_TRUE(ComputeQuadMapping(p.quad, columns, rows));
        for (const Form& form : kForms) {
          constexpr uint32_t kUntouched = 0xDEADBEEF;
          std::vector<uint32_t> dest(pixels.size(), kUntouched), want(pixels.size(), kUntouched);
          std::vector<std::tuple<int32_t, int32_t, int32_t>> spans;  // (row, first, last)
          for (int32_t y = rows - 1; y >= 0; --y) spans.emplace_back(y, 0, columns - 1);
          if (columns < 100) {
            for (int32_t y = 0; y < rows; ++y) spans.emplace_back(y, y % 7, y % 7 + y);
            for (int32_t y = rows - 1; y >= 0; y -= 3) spans.emplace_back(y, -3, y / 2);
            for (int32_t y = rows - 1; y >= 0; y -= 2)
              spans.emplace_back(y, columns - 2 - y, columns + 4);
            spans.emplace_back(-1, 0, columns - 1);
            spans.emplace_back(rows, 0, columns - 1);
            spans.emplace_back(3, 9, 8);
          }
          for (auto [row, first, last] : spans) {
            std::fill(dest.begin(), dest.end(), kUntouched);
            form.span(first, last, row, columns, rows, pixels.data(), dest.data(), nullptr);
            for (int32_t y = 0; y < rows; ++y)
              for (int32_t x = 0; x < columns; ++x) {
                const uint32_t expected = y == row && x >= first && x <= last
                                              ? StepByStep(form, x, y, columns, rows, pixels.data())
                                              : kUntouched;
                ASSERT_EQ(dest[size_t(y) * columns + x], expected)
                    << (wide ? "wide" : "narrow") << " size " << pose.size << " span " << row
                    << ": " << first << ".." << last << " at " << x << ", " << y;
              }
          }
        }
      }
    }
  }
  UseWideSpans(true);
}

}  // namespace
