#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "harness.h"
#include "windows.h"

namespace {

TEST(Circleblur, DescribesItselfAndHandsItsTablesToTheDialog) {
  windows::ExpectFactorBlurTexts(harness::Plugin("circleblur"), "circle blur");
}

// The default key on 320 x 240: R = 8; every pixel is the average of its disc, clipped at the
// edges; one report per row; pixels only read.
TEST(Circleblur, EveryPixelIsTheAverageOfItsDisc) {
  harness::Plugin plugin("circleblur");
  windows::BlurFrame blur(240, 320);
  blur.frame.record.hParams = windows::FactorBlock(2.0f);
  EXPECT_EQ(harness::Render(plugin, blur.frame), 0);
  std::vector<uint32_t> expected(blur.dest.size());
  windows::DiscPass(blur.frame.pixels, expected, 240, 320, 8, 0, 1);
  EXPECT_EQ(blur.dest, expected);
  EXPECT_EQ(blur.frame.pixels, blur.source);
  harness::Progress progress;
  for (int32_t y = 0; y < 240; ++y) progress.emplace_back(y, 240);
  EXPECT_EQ(Control().progress, progress);
  EXPECT_EQ(blur.frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
}

// For the same factor as gaussblur's width, at any height, circleblur gives what gaussblur's
// first disc pass leaves in destPixels (gaussblur stopped as its second pass begins).
TEST(Circleblur, EqualsTheFirstPassOfTheGaussianBlur) {
  harness::Plugin circle("circleblur"), gauss("gaussblur");
  const int32_t rows = 60, columns = 80;
  for (float factor : {2.0f, 7.5f, 30.0f})
    for (int32_t height : {1, 2, 255}) {
      SCOPED_TRACE(testing::Message() << "factor " << factor << " height " << height);
      windows::BlurFrame circleBlur(rows, columns, 3), gaussBlur(rows, columns, 3);
      circleBlur.frame.record.hParams = windows::FactorBlock(factor);
      harness::Render(circle, circleBlur.frame);
      gaussBlur.frame.record.hParams = windows::FactorBlock(factor, {height});
      ResetControl();
      Control().abortOnCall = rows + 1;
      gauss(1, EFFECT_RENDER, &gaussBlur.frame.record);
      EXPECT_EQ(circleBlur.dest, gaussBlur.dest);
    }
}

// Factor 100 and beyond: every window covers the frame; below 1 pixel of radius, negative or
// NaN: a plain copy without progress.
TEST(Circleblur, WholeFrameWindowsAndCopies) {
  harness::Plugin plugin("circleblur");
  for (float factor : {100.0f, 1e30f, 3e38f}) {
    windows::BlurFrame blur(24, 32);
    blur.frame.record.hParams = windows::FactorBlock(factor);
    harness::Render(plugin, blur.frame);
    const uint32_t whole = windows::DiscAverage(blur.frame.pixels, 24, 32, 0, 0, 1000);
    EXPECT_EQ(blur.dest, std::vector<uint32_t>(blur.dest.size(), whole)) << factor;
  }
  for (float factor : {0.5f, -4.0f, std::numeric_limits<float>::quiet_NaN()}) {
    windows::BlurFrame blur(24, 32);
    blur.frame.record.hParams = windows::FactorBlock(factor);
    harness::Render(plugin, blur.frame);
    EXPECT_EQ(blur.dest, blur.frame.pixels) << factor;
    EXPECT_TRUE(Control().progress.empty());
  }
  windows::BlurFrame none(5, 7);
  harness::Render(plugin, none.frame);
  EXPECT_EQ(none.dest, none.frame.pixels);
  EXPECT_TRUE(Control().progress.empty());
  EXPECT_EQ(none.frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
}

// An abort at row y leaves the rows before it blurred and the rows from it as they were.
TEST(Circleblur, AnAbortLeavesTheRowsFromItsRow) {
  harness::Plugin plugin("circleblur");
  const int32_t rows = 24, columns = 32;
  for (int32_t row : {0, 1, 13, 23}) {
    windows::BlurFrame blur(rows, columns);
    blur.frame.record.hParams = windows::FactorBlock(10.0f);
    ResetControl();
    Control().abortOnCall = row + 1;
    blur.frame.record.pixels = PtrWord(blur.frame.pixels.data());
    EXPECT_EQ(plugin(1, EFFECT_RENDER, &blur.frame.record), 0);
    std::vector<uint32_t> blurred(blur.dest.size());
    windows::DiscPass(blur.frame.pixels, blurred, rows, columns, 4, 0, 1);
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t x = 0; x < columns; ++x)
        ASSERT_EQ(blur.dest[size_t(y) * columns + x],
                  y < row ? blurred[size_t(y) * columns + x] : 0x12345678u)
            << "abort at " << row << ": " << y << ", " << x;
    EXPECT_EQ(Control().progress.back(), std::make_pair(row, rows));
    EXPECT_EQ(blur.frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
  }
  windows::BlurFrame clear(24, 32);
  for (uint32_t& p : clear.frame.pixels) p &= 0x00FFFFFFu;
  clear.frame.record.hParams = windows::FactorBlock(10.0f);
  harness::Render(plugin, clear.frame);
  EXPECT_EQ(clear.dest, std::vector<uint32_t>(clear.dest.size(), 0));
}

}  // namespace
