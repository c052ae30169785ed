#include <gtest/gtest.h>

#include "harness.h"
#include "windows.h"

namespace {

// The sample of the cell holding pixel i on a line of L pixels: cells of B pixels tile the line
// from L/2 - B/2, each sampling its centre L/2 + j x B, clamped into the line.
int32_t Sample(int32_t i, int32_t length, int32_t B) {
  const int32_t origin = length / 2 - B / 2;
  const int32_t j = i >= origin ? (i - origin) / B : -((origin - i + B - 1) / B);
  return std::clamp(length / 2 + j * B, 0, length - 1);
}

struct Pixelated {
  Pixelated(int32_t rows, int32_t columns, int32_t size)
      : frame(rows, columns), source(windows::Noise(size_t(rows) * columns, 2)) {
    frame.pixels = source;
    if (size) frame.record.hParams = harness::ConstantBlock({size});
  }
  ~Pixelated() {
    if (frame.record.hParams) GlobalFree(frame.record.hParams);
  }
  uint32_t Expected(int32_t y, int32_t x, int32_t B) const {
    return source[size_t(Sample(y, rows(), B)) * frame.columns + Sample(x, frame.columns, B)];
  }
  int32_t rows() const { return int32_t(source.size() / frame.columns); }
  harness::Frame frame;
  std::vector<uint32_t> source;
};

TEST(Pixelate, DescribesItselfAndHandsItsTablesToTheDialog) {
  harness::Plugin plugin("pixelate");
  harness::ExpectDescription(plugin, 1, {"Pixelate", "This video effect will Pixelate the video."});
  harness::ExpectAbout(plugin, "Pixelate", "Video Pixelate.");
  harness::ExpectDialog(plugin, {.paramCount = 1,
                                 .min = {1, 0, 0, 0, 0, 0},
                                 .max = {1000, 0, 0, 0, 0, 0},
                                 .start = {4, 0, 0, 0, 0, 0},
                                 .end = {4, 0, 0, 0, 0, 0},
                                 .names = {"Pixel Size", "", "", "", "", ""},
                                 .flags = {0, 0, 0, 0, 0, 0},
                                 .title = "Pixelate"});
}

// Every pixel takes the source pixel at its cell's sample column and band's sample row, for odd
// and even cells, cells cut at the edges and a cell wider than the frame.
TEST(Pixelate, EveryCellTakesItsCentre) {
  harness::Plugin plugin("pixelate");
  const struct {
    int32_t rows, columns, size, B;
    harness::Progress progress;  // empty: one report per step, then the closing one
  } cases[] = {
      {240, 320, 40, 12, {}},
      {480, 640, 4, 2, {}},
      {33, 50, 140, 7, {}},
      {50, 33, 140, 7, {}},
      {7, 5, 1000, 7, {{0, 3}, {7, 3}}},
      {240, 320, 1000, 320, {{0, 120}, {320, 120}}},
      {240, 320, 5000, 320, {{0, 120}, {320, 120}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " x " << c.columns << " size " << c.size);
    Pixelated p(c.rows, c.columns, c.size);
    EXPECT_EQ(harness::Render(plugin, p.frame), 0);
    for (int32_t y = 0; y < c.rows; ++y)
      for (int32_t x = 0; x < c.columns; ++x)
        ASSERT_EQ(p.frame.at(y, x), p.Expected(y, x, c.B)) << y << ", " << x;
    harness::Progress progress = c.progress;
    if (progress.empty()) {
      for (int32_t k = 0; c.rows / 2 + k * c.B < c.rows + c.B / 2; ++k)
        progress.emplace_back(k * c.B, c.rows / 2);
      progress.emplace_back(int32_t(progress.size()) * c.B, c.rows / 2);
    }
    EXPECT_EQ(Control().progress, progress);
    EXPECT_EQ(p.frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
  }
  // The worked example's cells: rows 114 to 125 take row 120, 0 to 5 row 0, 234 to 239 row 239;
  // columns 154 to 165 take column 160, 0 to 9 column 4, 310 to 319 column 316.
  for (auto [i, sample] : {std::pair{114, 120}, {125, 120}, {0, 0}, {5, 0}, {234, 239}, {239, 239}})
    EXPECT_EQ(Sample(i, 240, 12), sample) << i;
  for (auto [i, sample] : {std::pair{154, 160}, {165, 160}, {0, 4}, {9, 4}, {310, 316}, {319, 316}})
    EXPECT_EQ(Sample(i, 320, 12), sample) << i;
}

// Below a cell of 2 the frame stays as it is and nothing is reported: no block (size 1) on frames
// whose larger side is below 2000, the default size 4 on 320 x 240, sizes of 0 or less.
TEST(Pixelate, CellsBelowTwoLeaveTheFrame) {
  harness::Plugin plugin("pixelate");
  for (auto [columns, size] : {std::pair{1999, 0}, {320, 4}, {320, -50}}) {
    Pixelated p(3, columns, size);
    harness::Render(plugin, p.frame);
    EXPECT_EQ(p.frame.pixels, p.source) << columns << " size " << size;
    EXPECT_TRUE(Control().progress.empty());
    EXPECT_EQ(p.frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
  }
  Pixelated wide(3, 2000, 0);  // no block: B = 2000 / 1000 = 2
  harness::Render(plugin, wide.frame);
  for (int32_t x = 0; x < 2000; ++x) ASSERT_EQ(wide.frame.at(1, x), wide.Expected(1, x, 2)) << x;
  EXPECT_NE(wide.frame.pixels, wide.source);
}

// An abort at step k leaves the bands of the earlier steps pixelated and the rest unchanged.
TEST(Pixelate, AnAbortLeavesTheLaterBands) {
  harness::Plugin plugin("pixelate");
  for (int32_t step : {0, 1, 4, 10}) {
    // B = 12: the bands of step k are rows 114 + 12k to 125 + 12k and 102 - 12k to 113 - 12k.
    Pixelated p(240, 320, 40);
    ResetControl();
    Control().abortOnCall = step + 1;
    p.frame.record.pixels = PtrWord(p.frame.pixels.data());
    EXPECT_EQ(plugin(1, EFFECT_RENDER, &p.frame.record), 0);
    for (int32_t y = 0; y < 240; ++y) {
      const bool done = (y >= 114 - 12 * step && y < 114 + 12 * step);
      for (int32_t x = 0; x < 320; ++x)
        ASSERT_EQ(p.frame.at(y, x), done ? p.Expected(y, x, 12) : p.source[size_t(y) * 320 + x])
            << "abort at step " << step << ": " << y << ", " << x;
    }
    EXPECT_EQ(Control().progress.back(), std::make_pair(12 * step, 120));
    EXPECT_EQ(p.frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
  }
}

}  // namespace
