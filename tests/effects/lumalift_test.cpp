/*
 * Renders small frames through the lumalift plug-in and checks that one amount shifts the three
 * colour channels, clamped to 0 to 255, while alpha stays. The amount travels in a parameter block
 * attached to the frame before rendering and freed afterwards. Fixed cases pin chosen amounts, a
 * sweep recomputes the rule, and the last test attaches no block.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"

using harness::Argb;

namespace {

struct Case {
  // A percentage of 255, truncated: 10 shifts by 2550 / 100 = 25, and -1 lowers by 2.
  int32_t v;
  uint32_t in, out;
};

TEST(Lumalift, ChannelsMoveByTheStepAndClampAlphaStays) {
  harness::Plugin plugin("lumalift");
  const Case cases[] = {
      {100, Argb(0x12, 0, 128, 255), Argb(0x12, 255, 255, 255)},
      {-100, Argb(0x80, 0, 128, 255), Argb(0x80, 0, 0, 0)},
      {10, Argb(1, 250, 0, 100), Argb(1, 255, 25, 125)},  // d 25
      {-10, Argb(2, 10, 30, 255), Argb(2, 0, 5, 230)},
      {50, Argb(3, 0, 100, 200), Argb(3, 127, 227, 255)},  // d 127
      {1, Argb(4, 0, 0, 0), Argb(4, 2, 2, 2)},
      {-1, Argb(4, 9, 9, 9), Argb(4, 7, 7, 7)},
      {0, Argb(5, 1, 2, 3), Argb(5, 1, 2, 3)},
      // Keys beyond the dialog's range (blocks ZEMLO does not write) still clamp.
      {250, Argb(6, 0, 1, 2), Argb(6, 255, 255, 255)},
      {INT32_MIN, Argb(7, 255, 254, 253), Argb(7, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    harness::Frame frame(2, 3, c.in);
    frame.record.hParams = harness::ConstantBlock({c.v});
    EXPECT_EQ(harness::Render(plugin, frame), 0);
    for (uint32_t p : frame.pixels) EXPECT_EQ(p, c.out) << "v " << c.v;
    EXPECT_TRUE(frame.record.renderFlags & EFFECT_FLAG_ALPHA_KEPT);
    GlobalFree(frame.record.hParams);
  }
}

// Every channel value at several amounts, in a row whose length is odd.
TEST(Lumalift, EveryChannelValueMatchesTheRule) {
  harness::Plugin plugin("lumalift");
  for (int32_t v : {100, 51, 1, -1, -49, -100}) {
    // The product would overflow for amounts like INT32_MIN, so the sweep keeps to small ones; 51
    // gives 130.
    const int32_t d = (v > 0 ? v : -v) * 255 / 100;
    const auto rule = [&](uint32_t c) {
      // c - d wraps as unsigned when d exceeds c; the int32_t conversion makes it negative again,
      // so 10 - 124 becomes -114 and clamps to 0.
      return uint32_t(v > 0 ? std::min<int32_t>(c + d, 255) : std::max<int32_t>(c - d, 0));
    };
    harness::Frame frame(1, 257);
    // The factors 7 and 3 are odd, so each colour channel takes all 256 values; pixel 256 repeats
    // pixel 0.
    for (uint32_t i = 0; i < 257; ++i)
      frame.pixels[i] = Argb(255 - (i & 255), i & 255, (i * 7) & 255, 3 * i & 255);
    frame.record.hParams = harness::ConstantBlock({v});
    harness::Render(plugin, frame);
    for (uint32_t i = 0; i < 257; ++i)
      ASSERT_EQ(frame.pixels[i],
                Argb(255 - (i & 255), rule(i & 255), rule((i * 7) & 255), rule(3 * i & 255)))
          << "v " << v << " at " << i;
    GlobalFree(frame.record.hParams);
  }
}

TEST(Lumalift, NoBlockLeavesFrameButReportsAndSetsFlag) {
  harness::Plugin plugin("lumalift");
  harness::ExpectNoBlockKeepsTheFrame(plugin, 3, 2, Argb(9, 8, 7, 6));
}

}  // namespace
