/*
 * Checks the graytone plugin, which replaces red, green and blue with the largest of the three and
 * keeps alpha. Expected states that rule for one pixel, and the tests hold it against fixed
 * examples and a long pseudo-random run. As the effect has no dialog, time, parameter block and
 * flags must make no difference.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"

using harness::Argb;

namespace {

// The grey is the maximum, not an average or a weighted luminance: 32, 64, 96 gives 96, and pure
// red gives white.
uint32_t Expected(uint32_t p) {
  const uint32_t m = std::max({(p >> 16) & 255, (p >> 8) & 255, p & 255});
  return Argb(p >> 24, m, m, m);
}

TEST(Graytone, DescribesItselfAndHasNoDialog) {
  harness::Plugin plugin("graytone");
  harness::ExpectDescription(
      plugin, 1,
      {"Black and White",
       "This video effect will transform a color image into a grayscale image."});
  harness::ExpectAbout(plugin, "Black and White", "Convert to Black and White");
  harness::ExpectNoDialog(plugin);
}

TEST(Graytone, WorkedValues) {
  harness::Plugin plugin("graytone");
  const struct {
    uint32_t in, out;
  } cases[] = {
      {Argb(128, 255, 0, 0), Argb(128, 255, 255, 255)},
      {Argb(0, 32, 64, 96), Argb(0, 96, 96, 96)},
      {Argb(255, 1, 200, 3), Argb(255, 200, 200, 200)},
      {Argb(7, 77, 77, 77), Argb(7, 77, 77, 77)},
      {Argb(0, 0, 0, 0), Argb(0, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    harness::Frame frame(2, 3, c.in);
    EXPECT_EQ(harness::Render(plugin, frame), 0);
    for (uint32_t p : frame.pixels) EXPECT_EQ(p, c.out) << std::hex << c.in;
    EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
  }
}

// Many pixels in rows of every length up to eight and an odd long one, against the rule; the
// result is the same at any time, with any parameter block and any flags.
TEST(Graytone, EveryPixelMatchesTheRuleAtAnyTime) {
  harness::Plugin plugin("graytone");
  const HGLOBAL block = harness::ConstantBlock({100, 100});
  for (int32_t columns : {1, 2, 3, 4, 5, 6, 7, 8, 1031}) {
    for (int32_t time : {0, 7, 11}) {
      // The row count is rounded up so that each width covers at least 4099 pixels; 1031 columns
      // give 4 rows, 4124 pixels.
      harness::Frame frame(4099 / columns + 1, columns);
      uint32_t x = 99;
      for (uint32_t& p : frame.pixels) p = x = x * 1664525u + 1013904223u;
      const std::vector<uint32_t> source = frame.pixels;
      frame.SetTime(time, 10);
      // Time 0 runs without block or flags, the others with both; time 11 also lies past the 10
      // frames of the effect.
      frame.record.hParams = time ? block : 0;
      frame.record.renderFlags = time ? EFFECT_FLAG_FIELDS : 0;
      harness::Render(plugin, frame);
      for (size_t i = 0; i < source.size(); ++i)
        ASSERT_EQ(frame.pixels[i], Expected(source[i])) << "columns " << columns << " at " << i;
    }
  }
  GlobalFree(block);
}

TEST(Graytone, AbortAndEmptyFrames) {
  harness::Plugin plugin("graytone");
  harness::ExpectAbortsAndEmptyFrame(plugin, {}, Argb(7, 10, 20, 30), Argb(7, 30, 30, 30));
}

}  // namespace
