/*
 * Checks the huefix plugin, which shifts colour along three axes in three successive passes, each
 * working on the result of the one before. Expected restates the rule for a single pixel and
 * serves as the reference for the sweeps over channel values, keyframes and keys out of range,
 * while WorkedValues pins literal results. Renders overwrite pixels in place, so the tests rebuild
 * or remember the input to compare. Blocks made for a render are freed by the test once it is
 * done.
 */
#include <gtest/gtest.h>

#include "harness.h"

using harness::Argb;

namespace {

// The three passes, one pixel at a time: blue-yellow, then green-magenta, then red-cyan.
uint32_t Expected(uint32_t pixel, int32_t redCyan, int32_t greenMagenta, int32_t blueYellow) {
  uint32_t c[3] = {(pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255};  // r, g, b
  // The passes run in the reverse of the parameter order. The order matters, because each pass
  // rounds and scales what the previous one left.
  const int32_t values[3] = {blueYellow, greenMagenta, redCyan};
  const int primaries[3] = {2, 1, 0};
  for (int pass = 0; pass < 3; ++pass) {
    const bool positive = values[pass] > 0;
    // Turns a percentage into a factor from 0 to 255, truncated: 50 gives 127. For value 0 the
    // factor is 0 and the pass changes nothing, whichever direction is chosen.
    const uint32_t k = uint32_t(positive ? values[pass] : -values[pass]) * 255 / 100;
    for (int i = 0; i < 3; ++i) {
      // A positive value raises the pass's primary and lowers the other two; a negative one does
      // the opposite.
      const bool rises = (i == primaries[pass]) == positive;
      // The shift divides by 256 while k ends at 255, so a full setting stops one short of the
      // limits: 255 falls to 1 and 0 rises to 254.
      c[i] = rises ? c[i] + (((255 - c[i]) * k) >> 8) : c[i] - ((k * c[i]) >> 8);
    }
  }
  return (pixel & 0xFF000000u) | (c[0] << 16) | (c[1] << 8) | c[2];
}

TEST(Huefix, DescribesItselfAndHandsItsTablesToTheDialog) {
  harness::Plugin plugin("huefix");
  harness::ExpectDescription(
      plugin, 1,
      {"Color Correction",
       "This video effect will allow the user to add or remove certain colors from the image."});
  harness::Frame frame(1, 1);
  EXPECT_EQ(plugin(1, EFFECT_COUNT, &frame.record), 1);
  harness::ExpectAbout(plugin, "Color Correction", "Video Color Correction.");
  harness::ExpectDialog(plugin,
                        {.paramCount = 3,
                         .min = {-100, -100, -100, 0, 0, 0},
                         .max = {100, 100, 100, 0, 0, 0},
                         .start = {0, 0, 0, 0, 0, 0},
                         .end = {0, 0, 0, 0, 0, 0},
                         .names = {"Red - Cyan", "Green - Magenta", "Blue - Yellow", " ", " ", ""},
                         .flags = {0, 0, 0, 0, 0, 0},
                         .title = "Color Correction"});
}

TEST(Huefix, WorkedValues) {
  harness::Plugin plugin("huefix");
  // The third case, traced as red, green, blue: 100, 150, 200 becomes 61, 91, 221 after
  // blue-yellow with k 102, then 118, 64, 231 after green-magenta with k 76, and 145, 52, 185
  // after red-cyan with k 51. Another order of passes would not have to end there.
  struct Case {
    int32_t redCyan, greenMagenta, blueYellow;
    uint32_t in, out;
  } cases[] = {
      {100, 0, 0, Argb(0x12, 0, 255, 255), Argb(0x12, 254, 1, 1)},
      {50, 0, 0, Argb(0x80, 128, 128, 128), Argb(0x80, 191, 65, 65)},
      {20, -30, 40, Argb(0xFF, 100, 150, 200), Argb(0xFF, 145, 52, 185)},  // blue-yellow first
      {-100, 0, 0, Argb(0x00, 255, 0, 0), Argb(0x00, 1, 254, 254)},
      {0, 0, 0, Argb(0x34, 1, 128, 254), Argb(0x34, 1, 128, 254)},
  };
  for (const Case& c : cases) {
    harness::Frame frame(2, 3, c.in);
    frame.record.hParams = harness::ConstantBlock({c.redCyan, c.greenMagenta, c.blueYellow});
    EXPECT_EQ(harness::Render(plugin, frame), 0);
    for (uint32_t p : frame.pixels)
      EXPECT_EQ(p, c.out) << c.redCyan << " " << c.greenMagenta << " " << c.blueYellow;
    EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
    GlobalFree(frame.record.hParams);
  }
}

// Every value of every channel under several settings, in rows of every length up to eight and
// an odd long one, so every lane and every tail is covered.
TEST(Huefix, EveryChannelValueMatchesTheRule) {
  harness::Plugin plugin("huefix");
  const int32_t settings[][3] = {{100, 100, 100}, {-100, -100, -100}, {1, -1, 0},  {37, -62, 99},
                                 {-50, 50, -50},  {0, 100, -100},     {-13, 0, 71}};
  for (const auto& s : settings) {
    for (int32_t columns : {1, 2, 3, 4, 5, 6, 7, 8, 257}) {
      // At least 1024 pixels for each width. The multipliers 13, 1, 3 and 7 are odd, so any 256
      // successive indices take alpha, red and green through all their values, and i >> 8 shifts
      // blue against the others from one run of 256 to the next.
      harness::Frame frame(1024 / columns + 1, columns);
      for (uint32_t i = 0; i < frame.pixels.size(); ++i)
        frame.pixels[i] = Argb(i * 13 & 255, i & 255, (i * 3 + 5) & 255, (i * 7 + (i >> 8)) & 255);
      frame.record.hParams = harness::ConstantBlock({s[0], s[1], s[2]});
      harness::Render(plugin, frame);
      for (uint32_t i = 0; i < frame.pixels.size(); ++i) {
        // The input is computed again from the index, since the render has overwritten it.
        const uint32_t in =
            Argb(i * 13 & 255, i & 255, (i * 3 + 5) & 255, (i * 7 + (i >> 8)) & 255);
        ASSERT_EQ(frame.pixels[i], Expected(in, s[0], s[1], s[2]))
            << s[0] << " " << s[1] << " " << s[2] << " columns " << columns << " at " << i;
      }
      GlobalFree(frame.record.hParams);
    }
  }
}

TEST(Huefix, ValuesAreEvaluatedAtTheFrameTimeForBothFields) {
  harness::Plugin plugin("huefix");
  // Red-cyan 0 to 100 over the effect: frame 7 of 10 gives 69 on every row; a missing track is 0.
  harness::Frame frame(4, 3, Argb(9, 100, 150, 200));
  frame.SetTime(7, 10);
  frame.record.renderFlags = EFFECT_FLAG_FIELDS;
  // Two tracks for three parameters: blue-yellow has none and counts as 0. The fields flag is set
  // to show that both fields still get the same values.
  frame.record.hParams =
      harness::MakeKeyframeBlock({{{0, 0}, {1000, 100}}, {{0, -40}, {1000, -40}}});
  EXPECT_EQ(harness::Render(plugin, frame), 0);
  for (uint32_t p : frame.pixels) EXPECT_EQ(p, Expected(Argb(9, 100, 150, 200), 69, -40, 0));
  EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_FIELDS | EFFECT_FLAG_ALPHA_KEPT);
  GlobalFree(frame.record.hParams);

  harness::ExpectNoBlockKeepsTheFrame(plugin, 2, 5, Argb(4, 250, 3, 129));
}

// Values beyond the dialog's range act as its ends; nothing overflows and alpha stays.
TEST(Huefix, ValuesBeyondTheRangeActAsItsEnds) {
  harness::Plugin plugin("huefix");
  const int32_t values[][3] = {{1000, -1000, INT32_MAX}, {INT32_MIN, 101, -101}};
  // Expected is given these ends instead of the raw values, as its own 32-bit arithmetic would
  // overflow on them: INT32_MIN has no positive counterpart, and INT32_MAX cannot be multiplied by
  // 255.
  const int32_t ends[][3] = {{100, -100, 100}, {-100, 100, -100}};
  for (int i = 0; i < 2; ++i) {
    harness::Frame frame(1, 5, Argb(77, 200, 100, 0));
    frame.record.hParams = harness::ConstantBlock({values[i][0], values[i][1], values[i][2]});
    harness::Render(plugin, frame);
    for (uint32_t p : frame.pixels)
      EXPECT_EQ(p, Expected(Argb(77, 200, 100, 0), ends[i][0], ends[i][1], ends[i][2]));
    GlobalFree(frame.record.hParams);
  }
}

// An abort answered at row r leaves rows r and above as they were; rows 0 reports (0, 0) only.
TEST(Huefix, AbortAndEmptyFrames) {
  harness::Plugin plugin("huefix");
  // Full red on cyan changes all three channels, so a row that was processed cannot be mistaken
  // for one left alone.
  harness::ExpectAbortsAndEmptyFrame(plugin, {100, 0, 0}, Argb(7, 0, 255, 255), Argb(7, 254, 1, 1));
}

}  // namespace
