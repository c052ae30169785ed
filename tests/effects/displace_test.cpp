#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "harness.h"

using harness::Argb;

namespace {

const char kRepeatText[] =
    "This transition uses the input image as a displacement map applied to the output image. The "
    "edge pixels are repeated for overlap.";
const char kWrapText[] =
    "This transition uses the input image as a displacement map applied to the output image. The "
    "edge pixels are wraped around.";

TEST(Displace, DescribesItsTwoEffectsAndHandsItsTablesToTheDialog) {
  harness::Plugin plugin("displace");
  EffectRecord record{};
  EXPECT_EQ(plugin(1, EFFECT_COUNT, &record), 2);
  harness::ExpectDescription(
      plugin, 1, {"Displace Repeat Edges", kRepeatText, EFFECT_KIND_TRANSITION, 2, OUTPUT_TO_DEST});
  harness::ExpectDescription(
      plugin, 2, {"Displace Wrap Edges", kWrapText, EFFECT_KIND_TRANSITION, 2, OUTPUT_TO_DEST});
  for (int32_t index : {1, 2})
    harness::ExpectAbout(plugin, "Displace transition", "Displace Transition.", index);
  harness::ExpectDialog(plugin, {.paramCount = 3,
                                 .min = {0, 0, 0, 0, 0, 0},
                                 .max = {100, 100, 100, 100, 100, 0},
                                 .start = {3, 3, 50, 0, 0, 0},
                                 .end = {3, 3, 50, 0, 0, 0},
                                 .names = {"Max X displacement", "Max Y displacement",
                                           "Highlight Strength", "", "", ""},
                                 .flags = {0, 0, 0, 0, 0, 0},
                                 .title = "Displace Transition"});
}

// The rule, one pixel at a time: repeat (0) or wrap (1), a wrapped position stepped back once
// each way.
std::vector<uint32_t> Reference(int32_t edgeMode, float MX, float MY, float HS,
                                const std::vector<uint32_t>& in, const std::vector<uint32_t>& out,
                                int32_t W, int32_t H) {
  const int32_t hl = int32_t(HS * 255.0 / 100.0), mx = int32_t(W * double(MX) / 100.0),
                my = int32_t(H * double(MY) / 100.0);
  std::vector<uint32_t> dest(in.size());
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const uint32_t P = in[size_t(y) * W + x];
      const int32_t dx = mx - ((int32_t(P >> 16 & 255) * 2 * mx) >> 8);
      const int32_t dy = my - ((int32_t(P >> 8 & 255) * 2 * my) >> 8);
      const int32_t h = 128 - int32_t(P & 255);
      int32_t sx = x + dx, sy = y + dy;
      if (edgeMode == 0) {
        sx = std::clamp(sx, 0, W - 1);
        sy = std::clamp(sy, 0, H - 1);
      } else {
        if (sx < 0) sx += W;
        if (sx >= W) sx -= W;
        if (sy < 0) sy += H;
        if (sy >= H) sy -= H;
      }
      const uint32_t T = out[size_t(sy) * W + sx];
      const int32_t k = hl * h;
      uint32_t result = T & 0xFF000000u;
      for (int32_t shift : {16, 8, 0}) {
        const int32_t c = int32_t(T >> shift & 255);
        const int32_t v = h < 0 ? c + ((c * k) >> 15) : c + (((255 - c) * k) >> 15);
        result |= uint32_t(v & 255) << shift;
      }
      dest[size_t(y) * W + x] = result;
    }
  return dest;
}

TEST(Displace, WorkedValues) {
  harness::Plugin plugin("displace");
  // 8 x 6, MX = MY = HS = 50: mx 4, my 3, hl 127. Input (17, 0, 255, 128): dx 4, dy -2, h 0; at
  // (5, 1) the source is (9, -1): (7, 0) repeated, (1, 5) wrapped, taken unchanged with its alpha.
  for (int32_t index : {1, 2}) {
    harness::TransitionFrame frame(6, 8, Argb(17, 0, 255, 128));
    for (int32_t i = 0; i < 48; ++i) frame.output[i] = Argb(i * 5, i, 2 * i, 3 * i);
    frame.record.hParams = harness::ConstantBlock({50, 50, 50});
    EXPECT_EQ(harness::Render(plugin, frame, index), 0);
    const int32_t source = index == 1 ? 0 * 8 + 7 : 5 * 8 + 1;
    EXPECT_EQ(frame.destAt(1, 5), frame.output[source]) << index;
    EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
    GlobalFree(frame.record.hParams);
  }
  // HS 100 (hl 255) on a channel of 100: blue 0 (h 128) makes it 254, blue 255 (h -127) 1.
  const struct {
    uint32_t in, out;
  } highlights[] = {{Argb(0, 128, 128, 0), Argb(77, 100, 100, 100)},
                    {Argb(0, 128, 128, 255), Argb(77, 100, 100, 100)}};
  const uint32_t expected[] = {Argb(77, 254, 254, 254), Argb(77, 1, 1, 1)};
  for (int i = 0; i < 2; ++i) {
    harness::TransitionFrame frame(2, 3, highlights[i].in, highlights[i].out);
    frame.record.hParams = harness::ConstantBlock({100, 100, 100});
    harness::Render(plugin, frame);
    for (uint32_t p : frame.dest) EXPECT_EQ(p, expected[i]);
    GlobalFree(frame.record.hParams);
  }
}

// Random maps against the rule, with every maximum and strength across the range and fractional
// values between keys, so every shift, both edges and every highlight are met; an input of 128
// everywhere gives the output channel back. Every third round the map is smooth, as a picture
// is: red and green constant along a row or ramping slowly, so that neighbouring pixels look up
// neighbouring places, up to the picture's first and last pixels.
TEST(Displace, MatchesTheRuleEverywhere) {
  harness::Plugin plugin("displace");
  std::mt19937 random(5);
  const struct {
    int32_t W, H;
  } sizes[] = {{1, 1}, {1, 5}, {7, 1}, {8, 6}, {13, 11}, {64, 3}, {16, 2}, {37, 5}};
  for (int round = 0; round < 200; ++round)
    for (const auto& size : sizes)
      for (int32_t index : {1, 2}) {
        harness::TransitionFrame frame(size.H, size.W);
        for (uint32_t& p : frame.pixels) p = random();
        for (uint32_t& p : frame.output) p = random();
        const bool neutral = round % 10 == 0;
        if (neutral)
          for (uint32_t& p : frame.pixels) p = (p & 0xFF000000u) | 0x808080u;
        if (!neutral && round % 3 == 1)
          for (int32_t y = 0; y < size.H; ++y) {
            const uint32_t red = random() % 256, green = random() % 256, ramp = random() % 4;
            for (int32_t x = 0; x < size.W; ++x) {
              uint32_t& p = frame.pixels[size_t(y) * size.W + x];
              p = (p & 0xFF0000FFu) | ((red + ramp * x) & 255) << 16 | green << 8;
            }
          }
        const int32_t keys[3][2] = {{int32_t(random() % 101), int32_t(random() % 101)},
                                    {int32_t(random() % 101), int32_t(random() % 101)},
                                    {int32_t(random() % 101), int32_t(random() % 101)}};
        frame.record.hParams = harness::MakeKeyframeBlock({{{0, keys[0][0]}, {1000, keys[0][1]}},
                                                           {{0, keys[1][0]}, {1000, keys[1][1]}},
                                                           {{0, keys[2][0]}, {1000, keys[2][1]}}});
        frame.SetTime(3, 7);  // ms 428
        const auto at = [&](int i) {
          return float(double(keys[i][0]) + double((keys[i][1] - keys[i][0]) * 428) / 1000.0);
        };
        const std::vector<uint32_t> in = frame.pixels, out = frame.output;
        harness::Render(plugin, frame, index);
        ASSERT_EQ(
            frame.dest,
            neutral ? out : Reference(index - 1, at(0), at(1), at(2), in, out, size.W, size.H))
            << size.W << "x" << size.H << " effect " << index << " round " << round;
        EXPECT_EQ(frame.pixels, in);
        EXPECT_EQ(frame.output, out);
        GlobalFree(frame.record.hParams);
      }
}

// The largest shifts: a whole picture either way (100 %, -100 %), the most the eight-pixel
// positions take, and twice that for the edges that repeat, where the positions are worked out
// one at a time again; widths with and without a remainder of eight.
TEST(Displace, MatchesTheRuleAtTheLargestShifts) {
  harness::Plugin plugin("displace");
  std::mt19937 random(17);
  const struct { int32_t W, H; } sizes[] = {{8, 6}, {13, 11}, {64, 3}, {23, 17}};
  const int32_t maxima[] = {100, -100, 200, -200};
  for (const auto& size : sizes)
    for (int32_t index : {1, 2})
      for (int32_t mx : maxima)
        for (int32_t my : maxima) {
          if (index == 2 && (std::abs(mx) > 100 || std::abs(my) > 100)) continue;
          harness::TransitionFrame frame(size.H, size.W);
          for (uint32_t& p : frame.pixels) p = random();
          for (uint32_t& p : frame.output) p = random();
          const int32_t hs = int32_t(random() % 101);
          frame.record.hParams = harness::ConstantBlock({mx, my, hs});
          const std::vector<uint32_t> in = frame.pixels, out = frame.output;
          harness::Render(plugin, frame, index);
          ASSERT_EQ(frame.dest,
                    Reference(index - 1, float(mx), float(my), float(hs), in, out, size.W, size.H))
              << size.W << "x" << size.H << " effect " << index << " maxima " << mx << ", " << my;
          GlobalFree(frame.record.hParams);
        }
}

// Reports before every row from 0 and a closing (H, H); an abort before row r leaves rows r and
// above as the host had them. Without a block every pixel is the output channel's.
TEST(Displace, ProgressAbortsAndNoBlock) {
  harness::Plugin plugin("displace");
  const uint32_t fill = 0x01020304;
  const struct {
    int32_t rows, abortOn;
    harness::Progress progress;
  } cases[] = {
      {6, 0, {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 6}}},
      {6, 3, {{0, 5}, {1, 5}, {2, 5}}},
      {0, 0, {{0, 0}}},
  };
  for (const auto& c : cases) {
    harness::TransitionFrame frame(c.rows, 4, Argb(1, 2, 3, 4), Argb(9, 8, 7, 6), fill);
    ResetControl();
    Control().abortOnCall = c.abortOn;
    frame.record.pixels = PtrWord(frame.pixels.data());
    frame.record.outputChannelPixels = PtrWord(frame.output.data());
    frame.record.destPixels = PtrWord(frame.dest.data());
    EXPECT_EQ(plugin(2, EFFECT_RENDER, &frame.record), 0);
    EXPECT_EQ(Control().progress, c.progress);
    EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
    const int32_t written = c.abortOn ? c.abortOn - 1 : c.rows;
    for (int32_t y = 0; y < c.rows; ++y)
      for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(frame.destAt(y, x), y < written ? Argb(9, 8, 7, 6) : fill) << y;
  }
}

// Maxima far beyond the range shift positions many pictures away: repeat clamps them to the
// edge, wrap brings them inside all the same. Nothing outside the images is touched (the
// sanitizers judge) and every pixel comes from the output channel.
TEST(Displace, KeysBeyondTheRangesStayInside) {
  harness::Plugin plugin("displace");
  const int32_t extremes[] = {INT32_MIN, -1000000, -101, 101, 250, 1000000, INT32_MAX};
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    const int32_t W = 1 + int32_t(random() % 9), H = 1 + int32_t(random() % 9);
    harness::TransitionFrame frame(H, W);
    for (uint32_t& p : frame.pixels) p = random();
    for (int32_t i = 0; i < W * H; ++i) frame.output[i] = uint32_t(i) << 24 | 0x808080u;
    const auto value = [&] { return extremes[random() % std::size(extremes)]; };
    frame.record.hParams =
        harness::MakeKeyframeBlock({{{0, value()}, {int32_t(random() % 3000), value()}},
                                    {{0, value()}, {1000, value()}},
                                    {{0, 0}, {1000, 0}}});
    harness::Render(plugin, frame, 1 + round % 2);
    for (uint32_t p : frame.dest) ASSERT_LT(p >> 24, uint32_t(W * H)) << "round " << round;
    GlobalFree(frame.record.hParams);
  }
}

}  // namespace
