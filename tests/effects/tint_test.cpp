/*
 * Checks the tint effect by rendering small frames through the harness and comparing the pixels
 * with values computed apart from the plug-in. Expected gives the blend for parameters within the
 * dialog's ranges, and the far-key test has its own 16-bit version of the same sum. A test that
 * builds a parameter block hands it to the frame record, renders, reads pixels and flags, and only
 * then frees the block. Alpha must come through unchanged in every comparison.
 */
#include <gtest/gtest.h>

#include "harness.h"

using harness::Argb;

namespace {

// The channel rule, one value at a time.
uint32_t Expected(uint32_t c, uint32_t tint, int32_t strength) {
  // Integer division drops the fraction: strength 50 gives 12750 / 100 = 127. Full strength gives
  // 255, not 256, so a trace of the source value remains.
  const int32_t w = strength * 255 / 100;
  // The weights w and 256 - w add up to 256, hence the shift by 8. At w 255, tint 255 over 0 gives
  // 65025 >> 8 = 254, while over 255 it gives 255.
  return uint32_t((w * int32_t(tint) + 256 * int32_t(c) - w * int32_t(c)) >> 8) & 255;
}

TEST(Tint, DescribesItselfAndHandsItsTablesToTheDialog) {
  harness::Plugin plugin("tint");
  harness::ExpectDescription(
      plugin, 1, {"Adjust Tint", "This video effect will adjust the Tint of the video."});
  harness::ExpectAbout(plugin, "Tint", "Video Tint.");
  // The tables have six slots although four are used; the rest hold zeros and empty names. The
  // starting strength 0 gives w 0, which returns each channel as it was.
  harness::ExpectDialog(plugin,
                        {.paramCount = 4,
                         .min = {0, 0, 0, 0, 0, 0},
                         .max = {255, 255, 255, 100, 0, 0},
                         .start = {128, 128, 128, 0, 0, 0},
                         .end = {128, 128, 128, 0, 0, 0},
                         .names = {"Red", "Green", "Blue", "Strength ", "", ""},
                         .flags = {PARAM_FLAG_RED, PARAM_FLAG_GREEN, PARAM_FLAG_BLUE, 0, 0, 0},
                         .title = "Adjust Tint"});
}

TEST(Tint, WorkedValues) {
  harness::Plugin plugin("tint");
  // The third case traces as red 127 * 255 >> 8 = 126, green 129 * 100 >> 8 = 50 and blue (127 *
  // 128 + 129 * 200) >> 8 = 164.
  struct Case {
    int32_t red, green, blue, strength;
    uint32_t in, out;
  } cases[] = {
      {255, 0, 128, 100, Argb(0x80, 0, 0, 0), Argb(0x80, 254, 0, 127)},
      {255, 0, 128, 100, Argb(0x01, 255, 255, 255), Argb(0x01, 255, 0, 128)},
      {255, 0, 128, 50, Argb(0xFF, 0, 100, 200), Argb(0xFF, 126, 50, 164)},  // w 127
      {17, 99, 250, 0, Argb(0x33, 1, 2, 3), Argb(0x33, 1, 2, 3)},
      {0, 0, 0, 1, Argb(0x44, 255, 128, 1), Argb(0x44, 253, 127, 0)},  // w 2
  };
  for (const Case& c : cases) {
    harness::Frame frame(2, 3, c.in);
    frame.record.hParams = harness::ConstantBlock({c.red, c.green, c.blue, c.strength});
    EXPECT_EQ(harness::Render(plugin, frame), 0);
    for (uint32_t p : frame.pixels) EXPECT_EQ(p, c.out) << "strength " << c.strength;
    EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
    GlobalFree(frame.record.hParams);
  }
}

// Every channel value at several strengths and colours, in rows of every length up to eight and
// an odd long one, so every lane and every tail is covered.
TEST(Tint, EveryChannelValueMatchesTheRule) {
  harness::Plugin plugin("tint");
  const struct {
    int32_t red, green, blue, strength;
  } settings[] = {{255, 0, 128, 100}, {0, 255, 7, 99},  {200, 13, 255, 50}, {255, 255, 255, 33},
                  {1, 2, 3, 1},       {90, 180, 45, 0}, {128, 128, 128, 77}};
  for (const auto& s : settings) {
    for (int32_t columns : {1, 2, 3, 4, 5, 6, 7, 8, 257}) {
      // The row count makes at least 257 pixels for each width, for example 86 rows of 3, so i &
      // 255 takes all 256 values.
      harness::Frame frame(256 / columns + 1, columns);
      // The multipliers 7 and 3 are odd, so green and blue also run through all 256 values, each
      // in a different order from red.
      for (uint32_t i = 0; i < frame.pixels.size(); ++i)
        frame.pixels[i] = Argb(255 - (i & 255), i & 255, (i * 7) & 255, (i * 3 + 11) & 255);
      frame.record.hParams = harness::ConstantBlock({s.red, s.green, s.blue, s.strength});
      harness::Render(plugin, frame);
      for (uint32_t i = 0; i < frame.pixels.size(); ++i) {
        const uint32_t out = Argb(255 - (i & 255), Expected(i & 255, s.red, s.strength),
                                  Expected((i * 7) & 255, s.green, s.strength),
                                  Expected((i * 3 + 11) & 255, s.blue, s.strength));
        ASSERT_EQ(frame.pixels[i], out)
            << "strength " << s.strength << " columns " << columns << " at " << i;
      }
      GlobalFree(frame.record.hParams);
    }
  }
}

TEST(Tint, ParametersAreEvaluatedAtTheFrameTimeForBothFields) {
  harness::Plugin plugin("tint");
  // Strength 0 to 100 over the effect: frame 7 of 10 gives 69 (w 175) on every row.
  harness::Frame frame(4, 2, Argb(9, 0, 255, 100));
  frame.SetTime(7, 10);
  // With the field flags set, a render that took alternate rows at another time would give them
  // another strength and fail the single expected colour below.
  frame.record.renderFlags = EFFECT_FLAG_FIELDS | EFFECT_FLAG_FIELD_ORDER;
  frame.record.hParams = harness::MakeKeyframeBlock({{{0, 255}, {1000, 255}},
                                                     {{0, 0}, {1000, 0}},
                                                     {{0, 100}, {1000, 100}},
                                                     {{0, 0}, {1000, 100}}});
  EXPECT_EQ(harness::Render(plugin, frame), 0);
  for (uint32_t p : frame.pixels)
    EXPECT_EQ(p, Argb(9, Expected(0, 255, 69), Expected(255, 0, 69), Expected(100, 100, 69)));
  // The kept-alpha flag has to be added to the field flags, not replace them.
  EXPECT_EQ(frame.record.renderFlags,
            EFFECT_FLAG_FIELDS | EFFECT_FLAG_FIELD_ORDER | EFFECT_FLAG_ALPHA_KEPT);
  GlobalFree(frame.record.hParams);
}

// Keys far beyond the dialog's ranges (a fuzzer's blocks): the channel lanes wrap modulo 2^16
// instead of overflowing, and alpha stays.
TEST(Tint, FarKeysWrapInTheirLanes) {
  harness::Plugin plugin("tint");
  struct Case {
    int32_t red, green, blue, strength;
  } cases[] = {{INT32_MAX, INT32_MIN, 255, INT32_MAX},
               {-7, 1000000, INT32_MAX, -2000000000},
               {128, 128, 128, INT32_MIN}};
  for (const Case& k : cases) {
    harness::Frame frame(2, 3, Argb(0x5A, 10, 200, 77));
    frame.record.hParams = harness::ConstantBlock({k.red, k.green, k.blue, k.strength});
    harness::Render(plugin, frame);
    // Widened before multiplying, because INT32_MAX * 255 does not fit in 32 bits.
    const int64_t w = int64_t{k.strength} * 255 / 100;
    // Unsigned arithmetic keeps the low 16 bits exact even where the product passes the int64_t
    // range, as INT32_MAX for both strength and tint does. For strength INT32_MIN, w is 39322
    // modulo 2^16; tint 128 over 10 then gives 52480 + 2556 = 55036, and its high byte is 214.
    const auto channel = [w](int32_t t, uint32_t c) {
      const auto tint = uint16_t(uint64_t(w) * uint64_t(int64_t{t}));
      const auto kept = uint16_t(c * uint16_t(256 - w));
      return uint32_t(uint16_t(tint + kept) >> 8) & 255;
    };
    for (uint32_t pixel : frame.pixels)
      EXPECT_EQ(pixel, Argb(0x5A, channel(k.red, 10), channel(k.green, 200), channel(k.blue, 77)))
          << "strength " << k.strength;
    GlobalFree(frame.record.hParams);
  }
}

TEST(Tint, NoBlockLeavesTheFrameAndReportsEveryRow) {
  harness::Plugin plugin("tint");
  harness::ExpectNoBlockKeepsTheFrame(plugin, 2, 5, Argb(4, 250, 3, 129));
}

// An abort answered at row r leaves rows r and above as they were; rows 0 reports (0, 0) only.
TEST(Tint, AbortAndEmptyFrames) {
  harness::Plugin plugin("tint");
  // White at full strength over black comes to 254, not 255, so tinted rows differ from untouched
  // ones by a value the rule itself yields.
  harness::ExpectAbortsAndEmptyFrame(plugin, {255, 255, 255, 100}, Argb(7, 0, 0, 0),
                                     Argb(7, 254, 254, 254));
}

}  // namespace
