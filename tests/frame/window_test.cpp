// The blurs' shared window walks against windows summed by their definition: the disc rows with
// and without a blend, the box lines along rows and columns, and the sums of large windows.
#include "frame/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "harness.h"
#include "windows.h"

using harness::Argb;

namespace {

frame::WindowSums Sums(std::initializer_list<uint32_t> pixels) {
  frame::WindowSums s;
  for (uint32_t p : pixels) windows::Add(s, p);
  return s;
}

TEST(WindowAverage, WorkedValues) {
  const struct {
    frame::WindowSums sums;
    uint32_t average;
  } cases[] = {
      {Sums({Argb(255, 255, 0, 0), 0}), Argb(128, 255, 0, 0)},
      {Sums({Argb(255, 0, 0, 0), Argb(128, 255, 255, 255)}), Argb(192, 85, 85, 85)},
      {Sums({Argb(1, 255, 255, 255), 0, 0, 0, 0}), Argb(0, 255, 255, 255)},
      {Sums({Argb(0, 255, 255, 255), Argb(0, 9, 9, 9)}), 0},
      {Sums({Argb(3, 10, 20, 30)}), Argb(3, 10, 20, 30)},
  };
  for (const auto& c : cases) EXPECT_EQ(frame::WindowAverage(c.sums), c.average);
}

TEST(DiscArea, CountsThePixelsOfTheDisc) {
  const struct {
    int32_t r;
    int64_t area;
  } cases[] = {{0, 1}, {1, 5}, {2, 13}, {3, 29}, {4, 49}, {8, 197}};
  for (const auto& c : cases) EXPECT_EQ(frame::DiscArea(c.r), c.area) << "r " << c.r;
  // Against the pixel count of a clipped-free disc, for the radii the benchmarks walk.
  for (int32_t r : {22, 44, 100}) {
    int64_t count = 0;
    for (int64_t dy = -r; dy <= r; ++dy)
      for (int64_t dx = -r; dx <= r; ++dx) count += dx * dx + dy * dy <= int64_t{r} * r;
    EXPECT_EQ(frame::DiscArea(r), count) << "r " << r;
  }
}

TEST(DiscRadius, FromTheDiagonalWithFactorsBeyondTheRangeHeld) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    int32_t rows, columns;
    float factor;
    int32_t radius;
  } cases[] = {
      {240, 320, 2.0f, 8},
      {240, 320, 100.0f, 400},
      {120, 160, 10.0f, 20},
      {1080, 1920, 2.0f, 44},
      {240, 320, 0.24f, 0},
      {240, 320, 1e30f, 400},
      {240, 320, inf, 400},
      {240, 320, -3.0f, 0},
      {240, 320, nan, 0},
      {0, 0, 50.0f, 0},
      {-240, 320, 2.0f, 8},
      // Sides a fuzzer writes: the squares pass the signed 64-bit range.
      {INT32_MIN, INT32_MIN, 2.0f, frame::kMaxDiscRadius},
  };
  for (const auto& c : cases)
    EXPECT_EQ(frame::DiscRadius(c.rows, c.columns, c.factor), c.radius)
        << c.rows << " x " << c.columns << " factor " << c.factor;
}

// Every output row of frames of several shapes, from radius 0 to discs larger than the frame, as
// the first pass (acc 0) and blended into an earlier result; rows in order with the sums carried
// from row to row, and in reverse; without the eight-lane path; the plain 64-bit walk too.
TEST(DiscRow, EqualsTheDiscAverageOfEveryPixel) {
  const struct {
    int32_t rows, columns, r;
    int64_t acc, wgt;
  } cases[] = {
      {7, 9, 0, 0, 1},
      {7, 9, 1, 0, 1},
      {9, 7, 3, 0, 1},
      {5, 33, 4, 0, 1},
      {33, 5, 4, 0, 1},
      {6, 6, 20, 0, 1},
      {1, 13, 2, 0, 1},
      {13, 1, 2, 0, 1},
      {8, 11, 3, 197, 49},
      {8, 11, 0, 246, 1},
      {16, 19, 5, 7, 1000},
      {12, 10, 9, 1, 1},
      {40, 3, 7, 0, 1},
      {30, 4, 12, 5, 3},
      {20, 45, 6, 0, 1},
      {21, 61, 9, 9, 2},
      // Total weights at the bounds of the eight-lane blend (2^23) and past it.
      {21, 61, 9, (int64_t{1} << 23) - 2, 1},
      {21, 61, 9, 3, (int64_t{1} << 23) - 4},
      {21, 61, 9, (int64_t{1} << 23) - 1, 1},
      {21, 61, 9, 1, (int64_t{1} << 23) + 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.rows << " x " << c.columns << " r " << c.r << " acc " << c.acc);
    const auto pixels = windows::Noise(size_t(c.rows) * c.columns, c.rows * 31 + c.r);
    const auto earlier = windows::Noise(pixels.size(), 99);
    std::vector<uint32_t> expected = earlier, fast = earlier, reverse = earlier, four = earlier,
                          wide = earlier;
    windows::DiscPass(pixels, expected, c.rows, c.columns, c.r, c.acc, c.wgt);
    frame::DiscCarry carry, reverseCarry, fourCarry;
    for (int32_t y = 0; y < c.rows; ++y) {
      frame::DiscRow(pixels.data(), c.rows, c.columns, y, c.r, &fast[size_t(y) * c.columns], c.acc,
                     c.wgt, carry);
      const int32_t back = c.rows - 1 - y;
      frame::DiscRow(pixels.data(), c.rows, c.columns, back, c.r,
                     &reverse[size_t(back) * c.columns], c.acc, c.wgt, reverseCarry);
      frame::detail::DiscRowFourLanes(pixels.data(), c.rows, c.columns, y, c.r,
                                      &four[size_t(y) * c.columns], c.acc, c.wgt, fourCarry);
      frame::detail::DiscRowWide(pixels.data(), c.rows, c.columns, y, c.r,
                                 &wide[size_t(y) * c.columns], c.acc, c.wgt);
    }
    EXPECT_EQ(fast, expected);
    EXPECT_EQ(reverse, expected);
    EXPECT_EQ(four, expected);
    EXPECT_EQ(wide, expected);
  }
}

// Windows of up to 32761 pixels, near the most that 32-bit lanes take, where every sum and
// divisor is near its largest (white, near-white) or smallest (a single pixel of alpha 1), by
// every disc walk.
TEST(DiscRow, AveragesStayExactAtTheLanesBounds) {
  const int32_t side = 181;
  auto nearWhite = windows::Noise(size_t(side) * side, 8);
  for (uint32_t& p : nearWhite) p |= 0xFFFCFDFEu;
  std::vector<uint32_t> single(size_t(side) * side, 0x00FFFFFFu);
  single[size_t(side) * 90 + 90] = Argb(1, 200, 100, 7);
  const struct {
    const char* name;
    std::vector<uint32_t> pixels;
  } frames[] = {{"white", std::vector<uint32_t>(size_t(side) * side, 0xFFFFFFFFu)},
                {"near white", nearWhite},
                {"single", single},
                {"noise", windows::Noise(size_t(side) * side, 9)}};
  using Walk = void (*)(const uint32_t*, int32_t, int32_t, int32_t, int32_t, uint32_t*, int64_t,
                        int64_t, frame::DiscCarry&);
  for (const auto& f : frames) {
    for (int32_t r : {60, 140, 400}) {
      for (Walk walk : {Walk{frame::DiscRow}, Walk{frame::detail::DiscRowFourLanes}}) {
        SCOPED_TRACE(testing::Message() << f.name << " r " << r
                                        << (walk == frame::DiscRow ? " chosen" : " four lanes"));
        frame::DiscCarry carry;
        for (int32_t y : {0, 90, 180}) {
          std::vector<uint32_t> out(side);
          walk(f.pixels.data(), side, side, y, r, out.data(), 0, 1, carry);
          for (int32_t x = 0; x < side; ++x)
            ASSERT_EQ(out[x], windows::DiscAverage(f.pixels, side, side, y, x, r))
                << "y " << y << " x " << x;
        }
      }
    }
  }
}

// Windows beyond what 32-bit sums hold: a disc of more than 32767 pixels and a frame of opaque
// white, where every colour sum is 255 x 255 per pixel; and weights beyond 2^44 in the blend.
TEST(DiscRow, LargeWindowsAndWeightsStayExact) {
  {
    const int32_t rows = 190, columns = 200, r = 300;
    std::vector<uint32_t> white(size_t(rows) * columns, 0xFFFFFFFFu), out(white.size());
    frame::DiscCarry carry;
    frame::DiscRow(white.data(), rows, columns, 95, r, &out[95 * columns], 0, 1, carry);
    for (int32_t x = 0; x < columns; ++x) EXPECT_EQ(out[95 * columns + x], 0xFFFFFFFFu) << x;
  }
  {
    const int32_t rows = 150, columns = 160, r = 140;
    const auto pixels = windows::Noise(size_t(rows) * columns, 5);
    std::vector<uint32_t> expected(pixels.size()), fast(pixels.size());
    frame::DiscCarry carry;
    for (int32_t y : {0, 70, 149}) {
      for (int32_t x = 0; x < columns; ++x)
        expected[size_t(y) * columns + x] = windows::DiscAverage(pixels, rows, columns, y, x, r);
      frame::DiscRow(pixels.data(), rows, columns, y, r, &fast[size_t(y) * columns], 0, 1, carry);
    }
    EXPECT_EQ(fast, expected);
  }
  {
    const int64_t acc = int64_t{1} << 46, wgt = (int64_t{1} << 45) + 12345;
    const auto pixels = windows::Noise(4 * 9, 3);
    const auto earlier = windows::Noise(pixels.size(), 4);
    std::vector<uint32_t> expected = earlier, fast = earlier;
    windows::DiscPass(pixels, expected, 4, 9, 2, acc, wgt);
    frame::DiscCarry carry;
    for (int32_t y = 0; y < 4; ++y)
      frame::DiscRow(pixels.data(), 4, 9, y, 2, &fast[size_t(y) * 9], acc, wgt, carry);
    EXPECT_EQ(fast, expected);
  }
}

// The box walks: the one BoxLines picks for this processor and the four-lane one, which must give
// the same pixels.
using BoxWalk = void (*)(const uint32_t*, uint32_t*, int32_t, int32_t, int32_t, int32_t, int32_t);
constexpr struct {
  const char* name;
  BoxWalk walk;
} kBoxWalks[] = {{"chosen", frame::BoxLines}, {"four lanes", frame::detail::BoxLinesFourLanes}};

// Along rows (stride 1) and along columns (stride = columns, several side by side), for strips of
// every width and half-widths from 1 to beyond the line; a line too long for 32-bit sums too.
TEST(BoxLines, EqualTheBoxAverageOfEveryPixel) {
  for (const auto& path : kBoxWalks) {
    SCOPED_TRACE(path.name);
    const auto BoxLines = path.walk;
    const int32_t rows = 23, columns = 37;
    const auto src = windows::Noise(size_t(rows) * columns, 8);
    for (int32_t b : {1, 2, 5, 22, 36, 37, 500}) {
      SCOPED_TRACE(testing::Message() << "b " << b);
      std::vector<uint32_t> dst(src.size(), 0xDEADBEEFu);
      BoxLines(src.data(), dst.data(), columns, 1, rows, columns, b);
      for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < columns; ++x)
          ASSERT_EQ(dst[size_t(y) * columns + x],
                    windows::BoxAverage(&src[size_t(y) * columns], columns, 1, x, b))
              << y << ", " << x;
      for (int32_t count : {1, 3, 4, 9, columns}) {
        std::vector<uint32_t> down(src.size(), 0xDEADBEEFu);
        BoxLines(src.data() + 2, down.data() + 2, rows, columns, std::min(count, columns - 2), 1,
                 b);
        for (int32_t x = 0; x < columns; ++x)
          for (int32_t y = 0; y < rows; ++y)
            ASSERT_EQ(down[size_t(y) * columns + x],
                      x >= 2 && x < 2 + count ? windows::BoxAverage(&src[x], rows, columns, y, b)
                                              : 0xDEADBEEFu)
                << "count " << count << " at " << y << ", " << x;
      }
    }
    // Windows of two pixels over every pair of alphas, with equal and unequal colours: the
    // quotients land on every remainder from 0 to the divisor less 1.
    std::vector<uint32_t> pairs, averaged(2 * 256 * 256);
    for (uint32_t a1 = 0; a1 < 256; ++a1)
      for (uint32_t a2 = 0; a2 < 256; ++a2) {
        pairs.push_back(Argb(a1, a1, 200, (a1 * 7) & 255));
        pairs.push_back(Argb(a2, a1, 200 + (a2 & 1), (a2 * 13 + 5) & 255));
      }
    BoxLines(pairs.data(), averaged.data(), 2, 1, 256 * 256, 2, 1);
    for (size_t i = 0; i < pairs.size(); i += 2)
      ASSERT_EQ(averaged[i], windows::BoxAverage(&pairs[i], 2, 1, 0, 1)) << i;

    const int32_t length = 40000;
    std::vector<uint32_t> white(length, 0xFFFFFFFFu), out(length);
    white[7] = Argb(0, 1, 2, 3);
    BoxLines(white.data(), out.data(), length, 1, 1, length, length);
    EXPECT_EQ(out[0], out[length - 1]);
    EXPECT_EQ(out[0], Argb(255, 255, 255, 255));  // alpha (255 x 39999 + 20000) / 40000 = 255.49
  }
}

// Each line's box averages from 64-bit prefix sums of the line: the windows by their definition,
// cheap enough for lines of the longest length the lanes take.
std::vector<uint32_t> BoxByPrefixSums(const std::vector<uint32_t>& src, int32_t length,
                                      int32_t stride, int32_t count, int32_t step, int64_t b) {
  std::vector<uint32_t> out(src.size());
  std::vector<frame::WindowSums> prefix(size_t(length) + 1);
  for (int32_t line = 0; line < count; ++line) {
    const auto at = [&](int64_t i) { return size_t(line) * step + size_t(i) * stride; };
    for (int32_t i = 0; i < length; ++i) {
      prefix[i + 1] = prefix[i];
      windows::Add(prefix[i + 1], src[at(i)]);
    }
    for (int32_t i = 0; i < length; ++i) {
      const frame::WindowSums& hi = prefix[std::min<int64_t>(i + b + 1, length)];
      const frame::WindowSums& lo = prefix[std::max<int64_t>(i - b, 0)];
      out[at(i)] =
          frame::WindowAverage({hi.n - lo.n, hi.a - lo.a, hi.r - lo.r, hi.g - lo.g, hi.b - lo.b});
    }
  }
  return out;
}

// The quotients at their extremes, on lines of 32767 pixels (the longest the 32-bit lanes take):
// an alpha sum of 1, the largest alpha and colour sums of the largest window (every pixel white),
// and noise whose windows reach every length up to the whole line. Rows and columns, every path.
TEST(BoxLines, QuotientsStayExactAtTheirExtremes) {
  constexpr int32_t kLength = 32767;
  std::vector<uint32_t> lone(kLength, Argb(0, 255, 255, 255));
  lone[kLength / 2] = Argb(1, 254, 1, 127);
  std::vector<uint32_t> white(kLength, 0xFFFFFFFFu);
  std::vector<uint32_t> nearWhite = white;
  for (size_t i = 0; i < nearWhite.size(); i += 3) nearWhite[i] = Argb(255, 254, 255, 253);
  nearWhite[1] = Argb(254, 255, 255, 255);
  // Red sums to 100 + 255 x 3292983 of alpha 32766 x 255 + 1, plus half: the quotient 100 with a
  // remainder of the divisor less 1, which single precision rounds up to 101.
  std::vector<uint32_t> justBelow(kLength, Argb(255, 100, 9, 200));
  justBelow[0] = Argb(1, 100, 9, 200);
  std::fill(justBelow.begin() + 1, justBelow.begin() + 16384, Argb(255, 101, 9, 200));
  const struct {
    const char* name;
    std::vector<uint32_t> line;
  } lines[] = {{"lone alpha 1", lone},
               {"just below a whole quotient", justBelow},
               {"white", white},
               {"near white", nearWhite},
               {"noise", windows::Noise(kLength, 11)}};
  for (const auto& path : kBoxWalks)
    for (const auto& c : lines)
      for (int32_t b : {1, 2, 4095, kLength - 1, kLength}) {
        SCOPED_TRACE(testing::Message() << path.name << ", " << c.name << ", b " << b);
        // One row of the line, and 16 columns of it side by side (column k shifted by k).
        std::vector<uint32_t> out(kLength);
        path.walk(c.line.data(), out.data(), kLength, 1, 1, kLength, b);
        ASSERT_EQ(out, BoxByPrefixSums(c.line, kLength, 1, 1, kLength, b));
        constexpr int32_t kColumns = 16;
        std::vector<uint32_t> columns(size_t(kLength) * kColumns), down(columns.size());
        for (int32_t y = 0; y < kLength; ++y)
          for (int32_t k = 0; k < kColumns; ++k)
            columns[size_t(y) * kColumns + k] = c.line[(y + k) % kLength];
        path.walk(columns.data(), down.data(), kLength, kColumns, kColumns, 1, b);
        ASSERT_EQ(down, BoxByPrefixSums(columns, kLength, kColumns, kColumns, 1, b));
      }
  // SA = 1 gives the lone pixel's colour with alpha 0; all white stays white.
  std::vector<uint32_t> out(kLength);
  frame::BoxLines(justBelow.data(), out.data(), kLength, 1, 1, kLength, kLength);
  EXPECT_EQ(out[0], Argb(255, 100, 9, 200));
  frame::BoxLines(lone.data(), out.data(), kLength, 1, 1, kLength, kLength);
  EXPECT_EQ(out[0], Argb(0, 254, 1, 127));
  frame::BoxLines(white.data(), out.data(), kLength, 1, 1, kLength, kLength);
  EXPECT_EQ(out[kLength - 1], 0xFFFFFFFFu);
}

}  // namespace
