#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "harness.h"

using harness::Argb;
using harness::Progress;

namespace {

struct Settings {
  int32_t red, green, blue, blend, threshold;  // in track order
};

// trunc(x * m / e), with the product exact even where it passes 64 bits (keys far out of range).
int64_t ScaledExactly(int64_t x, int64_t m, int64_t e) {
#ifdef __SIZEOF_INT128__
  return static_cast<int64_t>(static_cast<__int128>(x) * m / e);
#else
  return x * m / e;  // the far keys are not checked where there is no 128-bit integer
#endif
}

// The rule, one pixel at a time: the distance as the double square root truncated, then the
// four zones.
uint32_t Expected(uint32_t pixel, const Settings& s) {
  const int64_t thr = int64_t{s.threshold} * 255 / 100, bl = int64_t{s.blend} * 255 / 100,
                half = bl / 2;
  const int64_t key[3] = {s.red, s.green, s.blue};
  int64_t c[3] = {(pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255};
  const int64_t a = pixel >> 24;
  double squares = 0;
  for (int i = 0; i < 3; ++i) squares += double(c[i] - key[i]) * double(c[i] - key[i]);
  const int64_t d = int64_t(std::sqrt(squares));
  int64_t k = 0;
  if (d > thr - half) {
    const int64_t e = std::max<int64_t>(d - (thr + half), 0);
    if (e >= bl) {
      k = 255;
    } else {
      k = e * 255 / bl;
      const int64_t e2 = e + (bl - e) / 2;
      for (int i = 0; i < 3; ++i)
        c[i] = std::clamp<int64_t>(key[i] + ScaledExactly(c[i] - key[i], bl, e2), 0, 255);
    }
  }
  const int64_t alpha = (((a - k) * k) + (k << 8)) >> 8;
  return uint32_t(alpha << 24 | c[0] << 16 | c[1] << 8 | c[2]);
}

HGLOBAL Block(const Settings& s) {
  return harness::ConstantBlock({s.red, s.green, s.blue, s.blend, s.threshold});
}

TEST(Huekey, DescribesItselfAndHandsItsTablesToTheDialog) {
  harness::Plugin plugin("huekey");
  harness::ExpectDescription(plugin, 1,
                             {"Chroma Keying", "This video effect allows keying on RGB values."});
  harness::Frame frame(1, 1);
  EXPECT_EQ(plugin(1, EFFECT_COUNT, &frame.record), 1);
  harness::ExpectAbout(plugin, "Color Difference Keying", "Color Difference Keying.");
  harness::ExpectDialog(plugin,
                        {.paramCount = 5,
                         .min = {0, 0, 0, 0, 0, 0},
                         .max = {255, 255, 255, 100, 100, 0},
                         .start = {128, 128, 128, 10, 10, 0},
                         .end = {128, 128, 128, 10, 10, 0},
                         .names = {"Red", "Green", "Blue", "Blend", "Threshold", " "},
                         .flags = {PARAM_FLAG_RED, PARAM_FLAG_GREEN, PARAM_FLAG_BLUE, 0, 0, 0},
                         .title = "Color Difference Keying"});
}

// The four zones at the default values (key 128, 128, 128; thr 25, bl 25, half 12), a hard key
// and no block at all (a black key with thr and bl 0).
TEST(Huekey, WorkedValues) {
  harness::Plugin plugin("huekey");
  const Settings defaults{128, 128, 128, 10, 10}, hard{0, 200, 0, 0, 20};  // thr 51
  struct Case {
    const Settings* settings;
    uint32_t in, out;
  } cases[] = {
      {&defaults, Argb(255, 128, 128, 128), Argb(0, 128, 128, 128)},    // d 0, keyed
      {&defaults, Argb(255, 141, 128, 128), Argb(0, 141, 128, 128)},    // d 13
      {&defaults, Argb(255, 142, 128, 128), Argb(0, 157, 128, 128)},    // d 14, inner edge
      {&defaults, Argb(255, 165, 128, 128), Argb(0, 205, 128, 128)},    // d 37
      {&defaults, Argb(255, 166, 128, 128), Argb(19, 201, 128, 128)},   // d 38, ramp, k 10
      {&defaults, Argb(255, 178, 128, 128), Argb(195, 193, 128, 128)},  // d 50, k 132
      {&defaults, Argb(255, 189, 128, 128), Argb(254, 191, 128, 128)},  // d 61, k 244
      {&defaults, Argb(255, 190, 128, 128), Argb(255, 190, 128, 128)},  // d 62, outside
      {&defaults, Argb(200, 228, 128, 128), Argb(200, 228, 128, 128)},  // d 100
      {&defaults, Argb(255, 128, 100, 150), Argb(0, 128, 70, 173)},  // d 35, both ways from the key
      {&hard, Argb(255, 30, 230, 30), Argb(0, 30, 230, 30)},         // d 51
      {&hard, Argb(99, 30, 230, 31), Argb(99, 30, 230, 31)},         // d 52
      {nullptr, Argb(255, 0, 0, 0), Argb(0, 0, 0, 0)},
      {nullptr, Argb(255, 0, 0, 1), Argb(255, 0, 0, 1)},
      {nullptr, Argb(7, 255, 255, 255), Argb(7, 255, 255, 255)},
  };
  for (const Case& c : cases) {
    harness::Frame frame(2, 5, c.in);
    if (c.settings) frame.record.hParams = Block(*c.settings);
    EXPECT_EQ(harness::Render(plugin, frame), 0);
    for (uint32_t p : frame.pixels) EXPECT_EQ(p, c.out) << std::hex << "in " << c.in;
    EXPECT_EQ(frame.record.renderFlags, 0u);
    if (c.settings) GlobalFree(frame.record.hParams);
  }
}

// Pixels of every channel value around several keys, in rows of every length up to eight and an
// odd long one, so every lane and every tail is covered; the last settings lie beyond the
// dialog's ranges.
TEST(Huekey, EveryPixelMatchesTheRule) {
  harness::Plugin plugin("huekey");
  const Settings settings[] = {
      {128, 128, 128, 10, 10}, {0, 255, 0, 30, 40},    {255, 255, 255, 100, 0},
      {10, 200, 90, 1, 25},    {0, 0, 0, 100, 100},    {77, 3, 250, 57, 13},
      {200, 40, 40, 0, 30},    {300, -5, 128, 20, 10}, {128, 128, 128, 150, 20},
      {90, 90, 90, -20, 30},   {128, 60, 200, 40, -15}};
  for (const Settings& s : settings) {
    for (int32_t columns : {1, 2, 3, 4, 5, 6, 7, 8, 257}) {
      harness::Frame frame(4096 / columns + 1, columns);
      const auto in = [&](uint32_t i) {
        const uint32_t spread = i * 2654435761u;  // the channels wander independently
        return Argb(i * 13 & 255, (s.red + int32_t(i % 61) - 30) & 255,
                    (s.green + int32_t(spread >> 26) - 32) & 255,
                    (i & 1 ? spread >> 8 : s.blue + int32_t(i % 19) - 9) & 255);
      };
      for (uint32_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = in(i);
      frame.record.hParams = Block(s);
      harness::Render(plugin, frame);
      for (uint32_t i = 0; i < frame.pixels.size(); ++i)
        ASSERT_EQ(frame.pixels[i], Expected(in(i), s))
            << "settings " << s.red << " " << s.green << " " << s.blue << " " << s.blend << " "
            << s.threshold << " columns " << columns << std::hex << " in " << in(i);
      GlobalFree(frame.record.hParams);
    }
  }
}

// Keys a fuzzer writes, far beyond the dialog's ranges, where the colour ramp's product passes 64
// bits: the colours are still the exact truncated quotient, with no overflow on the way.
TEST(Huekey, FarKeysFollowTheExactRule) {
#ifndef __SIZEOF_INT128__
  GTEST_SKIP() << "the exact reference needs 128-bit integers";
#endif
  harness::Plugin plugin("huekey");
  const Settings settings[] = {{1959108000, 0, 0, INT32_MAX, 0},
                               {-2000000000, 128, 5, INT32_MAX, 50},
                               {2000000000, 2000000000, 0, INT32_MAX, 90},
                               {INT32_MIN, INT32_MAX, 7, INT32_MAX, INT32_MAX},
                               {1500000000, 1500000000, 1500000000, 1800000000, 1700000000}};
  for (const Settings& s : settings) {
    harness::Frame frame(64, 64);
    for (uint32_t i = 0; i < frame.pixels.size(); ++i)
      frame.pixels[i] = Argb(255 - i % 256, i % 251, i * 7 % 256, i * 13 % 256);
    const std::vector<uint32_t> in = frame.pixels;
    frame.record.hParams = Block(s);
    harness::Render(plugin, frame);
    for (size_t i = 0; i < in.size(); ++i)
      ASSERT_EQ(frame.pixels[i], Expected(in[i], s))
          << "key " << s.red << " " << s.green << " " << s.blue << " blend " << s.blend << std::hex
          << " in " << in[i];
    GlobalFree(frame.record.hParams);
  }
}

// Renders the pixels (in rows of 1024) with each of the settings and compares with the rule.
void ExpectRule(const harness::Plugin& plugin, const std::vector<uint32_t>& in,
                const std::vector<Settings>& settings) {
  harness::Frame frame(int32_t(in.size() / 1024), 1024);
  const std::vector<uint32_t> used(in.begin(), in.begin() + frame.pixels.size());
  for (const Settings& s : settings) {
    frame.pixels = used;
    frame.record.hParams = Block(s);
    harness::Render(plugin, frame);
    for (size_t i = 0; i < used.size(); ++i)
      ASSERT_EQ(frame.pixels[i], Expected(used[i], s))
          << "key " << s.red << " blend " << s.blend << " threshold " << s.threshold << std::hex
          << " in " << used[i];
    GlobalFree(frame.record.hParams);
  }
}

// One pixel for every squared distance that a pixel can have from a black key, with edges placed
// so that the ramp, where the distance shows in both alpha and colour, sweeps every distance
// from 0 to 441.
TEST(Huekey, EveryDistanceMatchesTheRule) {
  harness::Plugin plugin("huekey");
  std::vector<uint32_t> in;
  std::vector<bool> seen(3 * 255 * 255 + 1);
  for (uint32_t r = 0; r < 256; ++r)
    for (uint32_t g = 0; g <= r; ++g)
      for (uint32_t b = 0; b <= g; ++b)
        if (!seen[r * r + g * g + b * b]) {
          seen[r * r + g * g + b * b] = true;
          in.push_back(Argb(255 - (r ^ b), r, g, b));
        }
  while (in.size() % 1024) in.push_back(in[in.size() % 1024]);
  ExpectRule(plugin, in,
             {{0, 0, 0, 2, 0},
              {0, 0, 0, 10, 0},
              {0, 0, 0, 50, 0},
              {0, 0, 0, 100, 0},
              {0, 0, 0, 100, 50},
              {0, 0, 0, 100, 100},
              {0, 0, 0, 37, 83}});
}

// Every Blend value, and in its ramp every pairing of a distance with a channel's difference from
// the key that pixels can have, under Thresholds that together reach each pairing.
TEST(Huekey, EveryBlendMatchesTheRule) {
  harness::Plugin plugin("huekey");
  std::vector<uint32_t> in;
  std::vector<bool> seen(442 * 256);
  for (uint32_t r = 0; r < 256; ++r)
    for (uint32_t g = 0; g < 256; ++g)
      for (uint32_t b = 0; b <= g; ++b) {
        const auto d = uint32_t(std::sqrt(double(r * r + g * g + b * b)));
        if (!seen[d * 256 + r]) {
          seen[d * 256 + r] = true;
          in.push_back(Argb(g ^ 0x5A, r, g, b));
        }
      }
  while (in.size() % 1024) in.push_back(in[in.size() % 1024]);
  std::vector<Settings> settings;
  for (int32_t blend = 0; blend <= 100; ++blend)
    for (int32_t threshold : {0, 50, 100}) settings.push_back({0, 0, 0, blend, threshold});
  ExpectRule(plugin, in, settings);
}

TEST(Huekey, ValuesAreEvaluatedAtTheFrameTimeForBothFields) {
  harness::Plugin plugin("huekey");
  // Threshold 0 to 100 over the effect: frame 7 of 10 gives 69 (thr 175) on every row; the
  // missing fifth track leaves Threshold 0 in the second frame.
  harness::Frame frame(4, 3, Argb(255, 100, 150, 200));
  frame.SetTime(7, 10);
  frame.record.renderFlags = EFFECT_FLAG_FIELDS | EFFECT_FLAG_FIELD_ORDER;
  const std::vector<harness::IntKeys> tracks = {{{0, 0}, {1000, 0}},
                                                {{0, 0}, {1000, 0}},
                                                {{0, 0}, {1000, 0}},
                                                {{0, 20}, {1000, 20}},
                                                {{0, 0}, {1000, 100}}};
  frame.record.hParams = harness::MakeKeyframeBlock(tracks);
  EXPECT_EQ(harness::Render(plugin, frame), 0);
  for (uint32_t p : frame.pixels)
    EXPECT_EQ(p, Expected(Argb(255, 100, 150, 200), {0, 0, 0, 20, 69}));
  EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_FIELDS | EFFECT_FLAG_FIELD_ORDER);
  GlobalFree(frame.record.hParams);

  harness::Frame fourTracks(2, 3, Argb(255, 10, 0, 0));
  fourTracks.record.hParams = harness::MakeKeyframeBlock({tracks.begin(), tracks.begin() + 4});
  EXPECT_EQ(harness::Render(plugin, fourTracks), 0);
  for (uint32_t p : fourTracks.pixels)
    EXPECT_EQ(p, Expected(Argb(255, 10, 0, 0), {0, 0, 0, 20, 0}));
  GlobalFree(fourTracks.record.hParams);
}

// Reports (row, rows) before each row and none after the last; an abort answered at row r leaves
// rows r and above as they were.
TEST(Huekey, ProgressAbortAndEmptyFrames) {
  harness::Plugin plugin("huekey");
  for (int32_t abortRow : {0, 1, 2, -1}) {
    harness::Frame frame(3, 5, Argb(255, 0, 0, 0));
    ResetControl();
    Control().abortOnCall = abortRow + 1;
    frame.record.pixels = PtrWord(frame.pixels.data());
    frame.record.renderFlags = EFFECT_FLAG_FIELDS;
    EXPECT_EQ(plugin(1, EFFECT_RENDER, &frame.record), 0);
    for (int32_t row = 0; row < 3; ++row)
      for (int32_t column = 0; column < 5; ++column)
        EXPECT_EQ(frame.at(row, column),
                  row < abortRow || abortRow < 0 ? Argb(0, 0, 0, 0) : Argb(255, 0, 0, 0))
            << "abort at " << abortRow << " row " << row;
    Progress expected;
    for (int32_t row = 0; row <= (abortRow < 0 ? 2 : abortRow); ++row)
      expected.emplace_back(row, 3);
    EXPECT_EQ(Control().progress, expected);
    EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_FIELDS);
  }
  for (int32_t rows : {0, -2}) {
    harness::Frame empty(rows, 4);
    EXPECT_EQ(harness::Render(plugin, empty), 0);
    EXPECT_TRUE(Control().progress.empty());
  }
  harness::Frame noColumns(2, 0);
  EXPECT_EQ(harness::Render(plugin, noColumns), 0);
  EXPECT_EQ(Control().progress, (Progress{{0, 2}, {1, 2}}));
}

}  // namespace
