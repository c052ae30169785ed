/*
 * Checks the gaussblur plugin, which builds its blur by blending several disc averages into
 * destPixels, one whole pass after another, and leaves pixels as the source. The tests recompute
 * those passes, carrying the weight blended so far (acc) and the weight of the next disc (wgt)
 * from pass to pass. The number of discs and the point of an abort are read from the progress
 * reports, which run on through all passes. Frames without a usable blur must come out as a plain
 * copy.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "harness.h"
#include "windows.h"

using harness::Argb;

namespace {

TEST(Gaussblur, DescribesItselfAndHandsItsTablesToTheDialog) {
  harness::Plugin plugin("gaussblur");
  harness::ExpectDescription(plugin, 1,
                             {.name = "gaussian blur",
                              .description = "This video effect will adjust the blur of the video.",
                              .outputMode = OUTPUT_TO_DEST});
  harness::ExpectAbout(plugin, "gaussian blur", "Video blur.");
  // Width is a float parameter and height an integer one, which is why the blocks below are built
  // from a float and a list of integers.
  harness::ExpectDialog(plugin, {.paramCount = 2,
                                 .min = {0, 0, 0, 0, 0, 0},
                                 .max = {100, 255, 0, 0, 0, 0},
                                 .start = {2, 2, 0, 0, 0, 0},
                                 .end = {2, 2, 0, 0, 0, 0},
                                 .names = {"Blur Width", "Blur Height", "", "", "", ""},
                                 .flags = {PARAM_FLAG_FLOAT, 0, 0, 0, 0, 0},
                                 .title = "gaussian blur"});
}

// The default keys on 320 x 240: R = 8 and the discs (8, 1, 197), (4, 1, 49), (0, 1, 1), blended
// in that order; the three passes report (0, 720) to (719, 720).
TEST(Gaussblur, BlendsTheDiscPassesOfTheWorkedExample) {
  harness::Plugin plugin("gaussblur");
  windows::BlurFrame blur(240, 320);
  blur.frame.record.hParams = windows::FactorBlock(2.0f, {2});
  EXPECT_EQ(harness::Render(plugin, blur.frame), 0);
  std::vector<uint32_t> expected(blur.dest.size());
  // Each wgt is the number of pixels in the disc and acc is the sum of the weights before it: 0,
  // then 197, then 197 + 49 = 246. A wrong acc would give the earlier passes the wrong share of
  // the blend.
  const struct {
    int32_t r;
    int64_t acc, wgt;
  } passes[] = {{8, 0, 197}, {4, 197, 49}, {0, 246, 1}};
  for (const auto& pass : passes) {
    frame::DiscCarry carry;
    // Each pass averages the untouched source, not the result of the pass before; the earlier
    // passes enter only through what expected already holds. This needs the render to leave pixels
    // alone, which is checked below.
    for (int32_t y = 0; y < 240; ++y)
      frame::DiscRow(blur.frame.pixels.data(), 240, 320, y, pass.r, &expected[size_t(y) * 320],
                     pass.acc, pass.wgt, carry);
  }
  EXPECT_EQ(blur.dest, expected);
  harness::Progress progress;
  for (int32_t i = 0; i < 720; ++i) progress.emplace_back(i, 720);
  EXPECT_EQ(Control().progress, progress);
  EXPECT_EQ(blur.frame.pixels, blur.source);
  EXPECT_EQ(blur.frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
}

// The disc count shows in the progress total n x rows; keys beyond the tables' ranges act as
// the nearest end of the range, or as 0.
TEST(Gaussblur, DiscTablesAndKeysBeyondTheRanges) {
  harness::Plugin plugin("gaussblur");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Heights 255 and 100000 give the same 20 discs, and widths 1e30 and 100 the same 4, so both
  // keys are limited. The R values named in these tests equal diagonal x width / 100, as in 400 x
  // 2 / 100 = 8. Width 0.2 on that frame comes to 0.8, less than one pixel, and the frame is
  // copied.
  const struct {
    int32_t rows, columns;
    float width;
    int32_t height, discs;  // 0: a plain copy
  } cases[] = {
      {240, 320, 2.0f, 1, 2}, {120, 160, 10.0f, 255, 20}, {120, 160, 10.0f, 100000, 20},
      {24, 32, 1e30f, 3, 4},  {24, 32, 100.0f, 3, 4},     {240, 320, 0.2f, 5, 0},
      {240, 320, 2.0f, 0, 0}, {24, 32, -2.0f, 3, 0},      {24, 32, nan, 3, 0},
      {24, 32, 2.0f, -7, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " height " << c.height);
    windows::BlurFrame blur(c.rows, c.columns);
    blur.frame.record.hParams = windows::FactorBlock(c.width, {c.height});
    harness::Render(plugin, blur.frame);
    if (c.discs == 0) {
      EXPECT_EQ(blur.dest, blur.frame.pixels);
      EXPECT_TRUE(Control().progress.empty());
    } else {
      // An ASSERT, because back() below must not be called on an empty list.
      ASSERT_EQ(Control().progress.size(), size_t(c.discs * c.rows));
      EXPECT_EQ(Control().progress.back(), std::make_pair(c.discs * c.rows - 1, c.discs * c.rows));
    }
  }
}

// An abort in pass j at row y: the rows before y carry pass j, the rows from y the passes before
// it (in the first pass, what destPixels held); the last report is (y + j x rows, n x rows).
TEST(Gaussblur, AnAbortEndsThePassAtItsRow) {
  harness::Plugin plugin("gaussblur");
  const int32_t rows = 24, columns = 32;  // width 40: R = 16, discs 16, 9, 0
  for (const auto& [pass, row] : {std::pair{0, 0}, {0, 5}, {1, 0}, {1, 17}, {2, 23}}) {
    SCOPED_TRACE(testing::Message() << "pass " << pass << " row " << row);
    windows::BlurFrame blur(rows, columns);
    blur.frame.record.hParams = windows::FactorBlock(40.0f, {2});
    ResetControl();
    // Calls count from 1 and reports from 0: pass 1, row 17 of 24 rows is call 42, and the last
    // report is (41, 72).
    Control().abortOnCall = pass * rows + row + 1;
    blur.frame.record.pixels = PtrWord(blur.frame.pixels.data());
    EXPECT_EQ(plugin(1, EFFECT_RENDER, &blur.frame.record), 0);
    EXPECT_EQ(Control().progress.back(), std::make_pair(row + pass * rows, 3 * rows));
    // Starts as the value that destPixels holds before a render, so an abort in the first pass
    // must leave it visible from the aborted row on.
    std::vector<uint32_t> before(blur.dest.size(), 0x12345678u), current;
    const int64_t radii[] = {16, 9, 0};
    int64_t acc = 0;
    for (int32_t j = 0; j <= pass; ++j) {
      current = before;
      const int64_t wgt = frame::DiscArea(int32_t(radii[j]));
      windows::DiscPass(blur.frame.pixels, current, rows, columns, radii[j], acc, wgt);
      // The last pass is kept out of before, so the loop ends with current one pass ahead of it.
      // The comparison needs both, one for each side of the aborted row.
      if (j < pass) before = current;
      acc += wgt;
    }
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t x = 0; x < columns; ++x)
        ASSERT_EQ(blur.dest[size_t(y) * columns + x],
                  (y < row ? current : before)[size_t(y) * columns + x])
            << y << ", " << x;
    EXPECT_EQ(blur.frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
  }
}

TEST(Gaussblur, CopiesWithoutABlockAndClearsFullyTransparentFrames) {
  harness::Plugin plugin("gaussblur");
  // No parameter block is set, so the frame is copied without a single progress report.
  windows::BlurFrame copy(5, 7);
  EXPECT_EQ(harness::Render(plugin, copy.frame), 0);
  EXPECT_EQ(copy.dest, copy.frame.pixels);
  EXPECT_TRUE(Control().progress.empty());
  EXPECT_EQ(copy.frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);

  windows::BlurFrame clear(24, 32);
  // Only alpha is cleared and the colours stay, so the all-zero result shows that colour under
  // alpha 0 does not reach the output.
  for (uint32_t& p : clear.frame.pixels) p &= 0x00FFFFFFu;
  clear.frame.record.hParams = windows::FactorBlock(10.0f, {3});
  harness::Render(plugin, clear.frame);
  EXPECT_EQ(clear.dest, std::vector<uint32_t>(clear.dest.size(), 0));

  windows::BlurFrame empty(0, 32);
  empty.frame.record.hParams = windows::FactorBlock(10.0f, {3});
  harness::Render(plugin, empty.frame);
  EXPECT_TRUE(Control().progress.empty());
}

}  // namespace
