#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "harness.h"

using harness::Argb;

namespace {

// The channel rule, one value at a time, for any key: the strength and the products in 64 bits,
// the result's low 8 bits stored.
uint32_t Expected(uint32_t channel, int32_t v) {
  const int64_t c = channel, k = (v < 0 ? -int64_t{v} : int64_t{v}) * 128 / 100;
  int64_t r;
  if (v > 0)
    r = c > 128 ? c + (((255 - c) * k) >> 7) : c - ((k * c) >> 7);
  else
    r = c > 128 ? c - (((c - 128) * k) >> 7) : c + (((128 - c) * k) >> 7);
  return static_cast<uint32_t>(r) & 255;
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
      // Beyond the dialog's range each channel keeps the low 8 bits of the rule.
      {150, Argb(4, 128, 200, 0), Argb(4, 192, 26, 0)},
      {200, Argb(5, 128, 100, 255), Argb(5, 128, 156, 255)},
      {-250, Argb(6, 0, 255, 128), Argb(6, 64, 194, 128)},
      {INT32_MIN, Argb(7, 0, 255, 128), Argb(7, 61, 215, 128)},
      {INT32_MAX, Argb(8, 128, 1, 129), Argb(8, 68, 237, 148)},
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

// Any key, in the dialog's range or beyond it (hand-made or fuzzed), follows the rule bit for bit:
// every channel value, alpha kept, in rows whose odd lengths meet the padded tail.
TEST(Contrast, EveryKeyMatchesTheRule) {
  harness::Plugin plugin("contrast");
  // Every key to +-256 meets each strength on both sides of any limit a faster path may have.
  std::vector<int32_t> keys = {INT32_MIN, INT32_MIN + 1, -1000000007, -65536,        -1000,
                               1000,      65536,         1000000007,  INT32_MAX - 1, INT32_MAX};
  for (int32_t v = -256; v <= 256; ++v) keys.push_back(v);
  std::mt19937 random(2024);
  for (int i = 0; i < 8; ++i) keys.push_back(static_cast<int32_t>(random()));
  for (int32_t columns : {259, 5}) {
    const int32_t rows = (256 + columns - 1) / columns;
    for (int32_t v : keys) {
      harness::Frame frame(rows, columns);
      for (uint32_t i = 0; i < frame.pixels.size(); ++i)
        frame.pixels[i] = Argb((i * 13) & 255, i & 255, (i * 7) & 255, 255 - (i & 255));
      frame.record.hParams = harness::ConstantBlock({v});
      harness::Render(plugin, frame);
      for (uint32_t i = 0; i < frame.pixels.size(); ++i) {
        const uint32_t c = i & 255;
        ASSERT_EQ(frame.pixels[i], Argb((i * 13) & 255, Expected(c, v), Expected((i * 7) & 255, v),
                                        Expected(255 - c, v)))
            << "v " << v << " columns " << columns << " at " << i;
      }
      GlobalFree(frame.record.hParams);
    }
  }
}

TEST(Contrast, NoBlockLeavesTheFrameAndReportsEveryRow) {
  harness::Plugin plugin("contrast");
  // Full contrast would turn these channels into 255, 0 and 255, so an unwanted default strength
  // would show.
  harness::ExpectNoBlockKeepsTheFrame(plugin, 2, 5, Argb(4, 250, 3, 129));
}

}  // namespace
