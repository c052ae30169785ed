/*
 * Checks the contrast effect by rendering small frames in place and comparing pixels with
 * hand-worked values and with a scalar model of the channel rule. Each strength travels to the
 * plugin in a constant parameter block that the test frees after rendering. Alpha is expected to
 * pass through unchanged throughout.
 */
#include <gtest/gtest.h>

#include "harness.h"

using harness::Argb;

namespace {

// The channel rule, one value at a time.
uint32_t Expected(uint32_t c, int32_t v) {
  // Strength becomes a fraction of 128, truncated: 50 gives 64 and 77 gives 98. Negating INT32_MIN
  // would overflow, so the extreme keys are tested without this function.
  const uint32_t k = uint32_t(v < 0 ? -v : v) * 128 / 100;
  // Positive strengths push away from the middle, and 128 itself counts as dark: at 100 it falls
  // to 0 while 129 rises to 255.
  if (v > 0) return c > 128 ? c + (((255 - c) * k) >> 7) : c - ((k * c) >> 7);
  return c > 128 ? c - (((c - 128) * k) >> 7) : c + (((128 - c) * k) >> 7);
}

TEST(Contrast, WorkedValues) {
  harness::Plugin plugin("contrast");
  struct Case {
    int32_t v;
    uint32_t in, out;
  } cases[] = {
      {100, Argb(9, 128, 129, 0), Argb(9, 0, 255, 0)},
      {100, Argb(0, 255, 1, 200), Argb(0, 255, 0, 255)},
      {-100, Argb(200, 0, 255, 17), Argb(200, 128, 128, 128)},
      {50, Argb(1, 200, 100, 128), Argb(1, 227, 50, 64)},
      {-50, Argb(2, 200, 100, 128), Argb(2, 164, 114, 128)},
      {0, Argb(3, 200, 100, 7), Argb(3, 200, 100, 7)},
  };
  for (const Case& c : cases) {
    harness::Frame frame(1, 3, c.in);
    frame.record.hParams = harness::ConstantBlock({c.v});
    EXPECT_EQ(harness::Render(plugin, frame), 0);
    for (uint32_t p : frame.pixels)
      EXPECT_EQ(p, c.out) << "v " << c.v << " in " << std::hex << c.in;
    EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
    GlobalFree(frame.record.hParams);
  }
}

// Every channel value at several strengths, in a row whose length is odd.
TEST(Contrast, EveryChannelValueMatchesTheRule) {
  harness::Plugin plugin("contrast");
  for (int32_t v : {100, 77, 1, 0, -1, -33, -100}) {
    harness::Frame frame(1, 257);
    // Since 7 is odd, i * 7 modulo 256 also visits all 256 values, in another order.
    for (uint32_t i = 0; i < 257; ++i)
      frame.pixels[i] = Argb(i & 255, i & 255, (i * 7) & 255, 255 - (i & 255));
    frame.record.hParams = harness::ConstantBlock({v});
    harness::Render(plugin, frame);
    for (uint32_t i = 0; i < 257; ++i) {
      const uint32_t c = i & 255;
      ASSERT_EQ(frame.pixels[i],
                Argb(c, Expected(c, v), Expected((i * 7) & 255, v), Expected(255 - c, v)))
          << "v " << v << " at " << i;
    }
    GlobalFree(frame.record.hParams);
  }
}

// Keys beyond the dialog's range: whatever they give, alpha stays and nothing overflows.
TEST(Contrast, ExtremeKeysKeepAlpha) {
  harness::Plugin plugin("contrast");
  for (int32_t v : {INT32_MIN, -1000, 1000, INT32_MAX}) {
    harness::Frame frame(1, 5, Argb(77, 200, 100, 0));
    frame.record.hParams = harness::ConstantBlock({v});
    harness::Render(plugin, frame);
    for (uint32_t p : frame.pixels) EXPECT_EQ(p >> 24, 77u) << "v " << v;
    GlobalFree(frame.record.hParams);
  }
}

TEST(Contrast, NoBlockLeavesTheFrameAndReportsEveryRow) {
  harness::Plugin plugin("contrast");
  // Full contrast would turn these channels into 255, 0 and 255, so an unwanted default strength
  // would show.
  harness::ExpectNoBlockKeepsTheFrame(plugin, 2, 5, Argb(4, 250, 3, 129));
}

}  // namespace
