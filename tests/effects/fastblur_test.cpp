#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "harness.h"
#include "windows.h"

namespace {

// The rows' box averages of half-width b, then the columns' box averages of those.
std::vector<uint32_t> Horizontal(const std::vector<uint32_t>& src, int32_t rows, int32_t columns,
                                 int32_t b) {
  std::vector<uint32_t> out(src.size());
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < columns; ++x)
      out[size_t(y) * columns + x] =
          windows::BoxAverage(&src[size_t(y) * columns], columns, 1, x, b);
  return out;
}
std::vector<uint32_t> Vertical(const std::vector<uint32_t>& src, int32_t rows, int32_t columns,
                               int32_t b) {
  std::vector<uint32_t> out(src.size());
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < columns; ++x)
      out[size_t(y) * columns + x] = windows::BoxAverage(&src[x], rows, columns, y, b);
  return out;
}

TEST(Fastblur, DescribesItselfAndHandsItsTablesToTheDialog) {
  windows::ExpectFactorBlurTexts(harness::Plugin("fastblur"), "fast blur");
}

// B = (max(rows, columns) x trunc(factor)) / 100: 2.9 on 320 x 240 gives 6; factors of 100 and
// beyond cover whole rows and columns. Both buffers end with the result; rows + columns reports.
TEST(Fastblur, BoxesTheRowsThenTheColumns) {
  harness::Plugin plugin("fastblur");
  const struct {
    int32_t rows, columns;
    float factor;
    int32_t b;
  } cases[] = {{240, 320, 2.9f, 6}, {37, 21, 10.0f, 3}, {21, 37, 100.0f, 37}, {21, 37, 1e30f, 37},
               {1, 9, 50.0f, 4},    {9, 1, 50.0f, 4},   {13, 6, 3e38f, 13}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " x " << c.columns << " factor " << c.factor);
    windows::BlurFrame blur(c.rows, c.columns);
    blur.frame.record.hParams = windows::FactorBlock(c.factor);
    EXPECT_EQ(harness::Render(plugin, blur.frame), 0);
    const auto expected =
        Vertical(Horizontal(blur.source, c.rows, c.columns, c.b), c.rows, c.columns, c.b);
    EXPECT_EQ(blur.dest, expected);
    EXPECT_EQ(blur.frame.pixels, expected);
    const int32_t total = c.rows + c.columns;
    harness::Progress progress;
    for (int32_t i = 0; i < total; ++i) progress.emplace_back(i, total);
    EXPECT_EQ(Control().progress, progress);
    EXPECT_EQ(blur.frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
  }
}

TEST(Fastblur, SmallFactorsCopyAndTransparencyClears) {
  harness::Plugin plugin("fastblur");
  for (float factor : {0.0f, 0.9f, 1.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    windows::BlurFrame blur(24, 32);  // factor 1: 32 / 100 = 0
    blur.frame.record.hParams = windows::FactorBlock(factor);
    harness::Render(plugin, blur.frame);
    EXPECT_EQ(blur.dest, blur.source) << factor;
    EXPECT_EQ(blur.frame.pixels, blur.source);
    EXPECT_TRUE(Control().progress.empty());
  }
  windows::BlurFrame none(5, 7);
  harness::Render(plugin, none.frame);
  EXPECT_EQ(none.dest, none.source);
  EXPECT_EQ(none.frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);

  // A lone pixel of alpha 1 lends its colour to its row with alpha 0; the columns then find
  // only alpha 0.
  windows::BlurFrame lone(240, 320);
  std::fill(lone.frame.pixels.begin(), lone.frame.pixels.end(), 0x00FFFFFFu);
  lone.frame.at(100, 100) = 0x01FF8040u;
  lone.frame.record.hParams = windows::FactorBlock(2.0f);
  harness::Render(plugin, lone.frame);
  EXPECT_EQ(lone.dest, std::vector<uint32_t>(lone.dest.size(), 0));
  EXPECT_EQ(lone.frame.pixels, lone.dest);
}

// An abort in the row pass leaves destPixels' rows from its row and all of pixels as they were;
// in the column pass, destPixels holds the row pass and pixels' columns from its column the
// source. The columns are walked several at a time: an abort within a group shows none ahead.
TEST(Fastblur, AnAbortLeavesWhatItsPassHasNotReached) {
  harness::Plugin plugin("fastblur");
  // Factor 20; the wide frame's columns span two strips of the vertical pass and part of a third,
  // with aborts at both ends of a strip and inside eight-column groups.
  const struct {
    int32_t rows, columns, b;
    std::vector<int32_t> aborts;
  } cases[] = {{17, 23, 4, {0, 1, 16, 17, 18, 19, 22, 25, 39}},
               {9, 600, 120, {3, 9, 16, 17, 264, 265, 266, 273, 521, 608}}};
  for (const auto& c : cases) {
    const int32_t rows = c.rows, columns = c.columns;
    windows::BlurFrame reference(rows, columns);
    const auto horizontal = Horizontal(reference.source, rows, columns, c.b);
    const auto both = Vertical(horizontal, rows, columns, c.b);
    for (int32_t at : c.aborts) {
      SCOPED_TRACE(testing::Message() << columns << " columns, abort at report " << at);
      windows::BlurFrame blur(rows, columns);
      blur.frame.record.hParams = windows::FactorBlock(20.0f);
      ResetControl();
      Control().abortOnCall = at + 1;
      blur.frame.record.pixels = PtrWord(blur.frame.pixels.data());
      EXPECT_EQ(plugin(1, EFFECT_RENDER, &blur.frame.record), 0);
      EXPECT_EQ(Control().progress.back(), std::make_pair(at, rows + columns));
      EXPECT_EQ(Control().progress.size(), size_t(at + 1));
      for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < columns; ++x) {
          const size_t i = size_t(y) * columns + x;
          const bool rowDone = at >= rows || y < at, columnDone = at >= rows && x < at - rows;
          ASSERT_EQ(blur.dest[i], rowDone ? horizontal[i] : 0x12345678u) << y << ", " << x;
          ASSERT_EQ(blur.frame.pixels[i], columnDone ? both[i] : blur.source[i]) << y << ", " << x;
        }
      EXPECT_EQ(blur.frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
    }
  }
}

}  // namespace
