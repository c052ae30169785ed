// The glass-texture and emboss transitions, written out literally in 32-bit integers and doubles,
// one pixel at a time: the rendering the plug-ins must match bit for bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace bumplit {

struct Values {
  float X, Y, E, K, S, A;
};

// The defaults of the dialog's tables.
constexpr Values kGlassDefaults = {90, 90, 50, 10, 50, 10};
constexpr Values kEmbossDefaults = {40, 40, 50, 10, 50, 10};

inline int32_t Height(uint32_t p) {
  return int32_t(std::max({p >> 16 & 255, p >> 8 & 255, p & 255}));
}

// dest as the glass texture (glass) or the emboss leaves it.
inline std::vector<uint32_t> Reference(bool glass, const Values& v, const std::vector<uint32_t>& in,
                                       const std::vector<uint32_t>& out, std::vector<uint32_t> dest,
                                       int32_t W, int32_t H) {
  const int32_t ambient = int32_t(v.A * 128.0 / 100.0);
  const int32_t strength = int32_t(v.S * 255.0 / 100.0);
  const int32_t L = int32_t(std::sqrt(double(4 * W * W + 8 * H * H)));
  int32_t lx, ly, lz;
  if (glass) {
    lx = int32_t(int32_t(W * double(v.X) / 100.0) + W / 2.0);
    ly = int32_t(int32_t(H * double(v.Y) / 100.0) + H / 2.0);
    lz = int32_t(int32_t(H * double(v.E) / 100.0) + H / 2.0);
  } else {
    lx = int32_t(W * double(v.X) / 100.0 + W / 2.0);
    ly = int32_t(H * double(v.Y) / 100.0 + H / 2.0);
    lz = int32_t(H * double(v.E) / 100.0 + H / 2.0);
  }
  int32_t Nz = 0, sInt = 0;
  if (v.K != 0.0) {
    const double s = v.K * 1530.0 / 3300.0;
    Nz = int32_t(1530.0 / s);
    sInt = int32_t(float(s));
  }
  const auto h = [&](int32_t x, int32_t y) { return Height(in[size_t(y) * W + x]); };
  for (int32_t y = 1; y <= H - 2; ++y) {
    for (int32_t x = 1; x <= W - 2; ++x) {
      const int32_t Gx = (h(x - 1, y - 1) + h(x - 1, y) + h(x - 1, y + 1)) -
                         (h(x + 1, y - 1) + h(x + 1, y) + h(x + 1, y + 1));
      const int32_t Gy = (h(x - 1, y - 1) + h(x, y - 1) + h(x + 1, y - 1)) -
                         (h(x - 1, y + 1) + h(x, y + 1) + h(x + 1, y + 1));
      const int32_t dx = lx - x, dy = ly - y, d2 = dx * dx + dy * dy + lz * lz;
      int32_t b, offX = 0, offY = 0;
      if (d2 < 1) {
        b = 255;
      } else {
        const int32_t d = int32_t(std::sqrt(double(d2)));
        const int32_t nx = (dx * 255) / d, ny = (dy * 255) / d, nz = (lz * 255) / d;
        if ((Gx == 0 && Gy == 0) || Nz == 0) {
          b = nz;
        } else {
          const int32_t dot = nx * Gx + ny * Gy + nz * Nz;
          const int64_t length2 = int64_t(Gx) * Gx + int64_t(Gy) * Gy + int64_t(Nz) * Nz;
          if (dot < 0)
            b = 0;
          else if (glass)
            b = dot / int32_t(std::sqrt(double(length2)));
          else
            b = int32_t(dot / std::sqrt(double(length2)));
          if (glass) {
            const int32_t k = (h(x, y) * sInt) / 1530;
            offX = (Gx * k * 3) / (Nz * 2);
            offY = (Gy * k * 3) / (Nz * 2);
          }
        }
        b = ((L - d) * strength * b) / L;
        b = b >> 8;
      }
      b = b + ambient;
      if (b > 255) b = 255;
      const int32_t tx = std::clamp(x + offX, 0, W - 1), ty = std::clamp(y + offY, 0, H - 1);
      const uint32_t T = out[size_t(ty) * W + tx];
      uint32_t rgb = 0;
      for (int32_t shift : {16, 8, 0}) {
        const int32_t c = int32_t(T >> shift & 255);
        const int32_t lit = b > 128 ? c + (((b - 128) * (256 - c)) >> 7) : (b * c) >> 7;
        rgb |= uint32_t(lit & 255) << shift;
      }
      dest[size_t(y) * W + x] = (in[size_t(y) * W + x] & 0xFF000000u) | rgb;
    }
  }
  return dest;
}

}  // namespace bumplit

// Checks both transitions share, each given the plug-in and which of the two it is.
#include <gtest/gtest.h>

#include <random>

#include "harness.h"

namespace bumplit {

// Pictures of every kind of relief: noise, flat areas with edges, smooth slopes.
inline std::vector<uint32_t> Picture(int32_t W, int32_t H, int kind, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint32_t> p(size_t(W) * H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const uint32_t alpha = random() & 255, noise = random();
      uint32_t c;
      if (kind == 0) {
        c = noise & 0xFFFFFF;
      } else if (kind == 1) {
        c = ((x / 3 + y / 2) % 3) * 0x7F7F7F;  // plateaus and steps
      } else {
        const uint32_t v = uint32_t(128 + 127 * std::sin(x * 0.4) * std::cos(y * 0.3));
        c = v << 16 | (v / 2) << 8 | (noise & 15);
      }
      p[size_t(y) * W + x] = alpha << 24 | c;
    }
  return p;
}

// value of keys (0, from) and (1000, to) at ms, as InterpolateParamFloat yields it.
inline float Ramp(int32_t from, int32_t to, int32_t ms) {
  return float(double(from) + double((to - from) * ms) / 1000.0);
}

struct Setting {
  int32_t from[6], to[6];  // the six tracks' keys, in track order: X, Y, E, S, A, K
};

inline Values At(const Setting& s, int32_t ms) {
  const auto v = [&](int i) { return Ramp(s.from[i], s.to[i], ms); };
  return {v(0), v(1), v(2), v(5), v(3), v(4)};
}

// A pixel of an 8 x 6 render: over a flat grey relief (input (128, 128, 128, 128), output channel
// (64, 200, 100, 50)), or over a white left half beside a black right half under an output
// channel whose red grows by 30 a column.
struct WorkedCase {
  const char* what;
  std::initializer_list<int32_t> values;  // X, Y, E, S, A, K
  bool halves;
  int32_t x, y;
  uint32_t out;
};

template <size_t count>
void ExpectWorkedValues(const harness::Plugin& plugin, const WorkedCase (&cases)[count]) {
  using harness::Argb;
  for (const WorkedCase& c : cases) {
    harness::TransitionFrame frame(6, 8, Argb(128, 128, 128, 128), Argb(64, 200, 100, 50));
    if (c.halves)
      for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 8; ++x) {
          frame.at(y, x) = x < 4 ? Argb(255, 255, 255, 255) : Argb(255, 0, 0, 0);
          frame.output[size_t(y) * 8 + x] = Argb(255, 30 * x, 100, 50);
        }
    frame.record.hParams = harness::ConstantBlock(c.values);
    EXPECT_EQ(harness::Render(plugin, frame), 0);
    EXPECT_EQ(frame.destAt(c.y, c.x), c.out) << c.what << " at " << c.x << "," << c.y;
    GlobalFree(frame.record.hParams);
  }
}

// One whole render against the literal rendering: every written pixel, the border that keeps the
// host's values and sources left as they were.
inline void ExpectTheRule(const harness::Plugin& plugin, bool glass, const Setting& setting,
                          int32_t W, int32_t H, int kind, int32_t frameIndex, int32_t frameCount,
                          uint32_t seed) {
  harness::TransitionFrame frame(H, W);
  frame.pixels = Picture(W, H, kind, seed + 1);
  frame.output = Picture(W, H, 0, seed + 2);
  frame.dest = Picture(W, H, 0, seed + 3);
  const std::vector<uint32_t> in = frame.pixels, out = frame.output, before = frame.dest;
  std::vector<harness::IntKeys> tracks;
  for (int i = 0; i < 6; ++i) tracks.push_back({{0, setting.from[i]}, {1000, setting.to[i]}});
  frame.record.hParams = harness::MakeKeyframeBlock(tracks);
  frame.SetTime(frameIndex, frameCount);
  EXPECT_EQ(harness::Render(plugin, frame), 0);
  const int32_t ms = int32_t(double(float(double(frameIndex) / frameCount)) * 1000.0);
  const std::vector<uint32_t> expected = Reference(glass, At(setting, ms), in, out, before, W, H);
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(frame.dest[i], expected[i])
        << W << "x" << H << " kind " << kind << " keys " << setting.from[0] << ".." << setting.to[5]
        << " ms " << ms << " at column " << i % W << " row " << i / W;
  EXPECT_EQ(frame.pixels, in);
  EXPECT_EQ(frame.output, out);
  EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
  GlobalFree(frame.record.hParams);
}

// Whole renders against the literal rendering: every written pixel, the border that keeps the
// host's values and sources left as they were, over sizes with odd and even widths, reliefs of
// every kind, lights inside, outside, far away and right above the picture, and fractional
// values.
inline void ExpectTheRuleEverywhere(const harness::Plugin& plugin, bool glass) {
  const Setting settings[] = {
      {{90, 90, 50, 50, 10, 10}, {90, 90, 50, 50, 10, 10}},
      {{40, 40, 50, 50, 10, 10}, {40, 40, 50, 50, 10, 10}},
      {{0, 0, 0, 100, 0, 100}, {0, 0, 0, 100, 0, 100}},
      {{-150, 150, 100, 100, 100, 1}, {150, -150, 0, 0, 0, 99}},
      {{13, -27, 3, 77, 25, 0}, {-90, 45, 97, 31, 60, 7}},
      {{150, 150, 100, 100, 100, 100}, {-150, -150, 0, 100, 0, 100}},
      {{5, -5, 20, 60, 5, 0}, {5, -5, 20, 60, 5, 1}},  // K from 0.001 (a normal of 3.3 million)
      {{0, 0, -50, 100, 20, 30}, {0, 0, -50, 100, 20, 30}},  // the light on the picture: d2 0
      {{30, 0, 50, 50, 10, 0}, {30, 0, 50, 50, 10, 0}},      // 5 columns: light at 3 or 4
      {{-150, -150, 0, 50, 10, 0}, {-150, -150, 0, 50, 10, 0}},
  };
  const struct {
    int32_t W, H;
  } sizes[] = {{3, 3},   {5, 4},   {8, 6},   {9, 7}, {4, 9},
               {37, 23}, {64, 48}, {2800, 3}};  // a light more than 4096 pixels away: reciprocals
                                                // are divided out
  const int32_t times[][2] = {{0, 10}, {3, 7}, {1, 1000}, {10, 10}};
  uint32_t seed = 1;
  for (const Setting& setting : settings)
    for (const auto& size : sizes)
      for (int kind = 0; kind < 3; ++kind)
        for (const auto& time : times) {
          ExpectTheRule(plugin, glass, setting, size.W, size.H, kind, time[0], time[1], seed);
          seed += 3;
        }
}

// Where the distances from the light, or the normal's length, grow past what the fastest lanes
// hold exactly: widths around 4096 with the light at the corner (0, 0, 0), and bump heights
// around a normal of 2048 (K about 1.611), at the same pixels as the literal rendering.
inline void ExpectTheRuleAtTheLanesLimits(const harness::Plugin& plugin, bool glass) {
  const Setting corner = {{-50, -50, -50, 100, 0, 10}, {-50, -50, -50, 100, 0, 10}};
  uint32_t seed = 7;
  for (int32_t W = 4080; W <= 4104; ++W)
    for (int kind = 0; kind < 3; kind += 2) {
      ExpectTheRule(plugin, glass, corner, W, 3, kind, 0, 10, seed);
      seed += 3;
    }
  const Setting bumps = {{40, 60, 50, 80, 10, 1}, {40, 60, 50, 80, 10, 2}};
  for (int32_t ms = 600; ms <= 625; ++ms)
    for (int kind = 0; kind < 3; ++kind) {
      ExpectTheRule(plugin, glass, bumps, 37, 23, kind, ms, 1000, seed);
      seed += 3;
    }
}

// Progress before each row from 1 to H - 2 and a closing report; an abort before row r leaves
// rows r to H - 2 as the host had them; tiny frames report without writing.
inline void ExpectProgressAndAborts(const harness::Plugin& plugin) {
  const uint32_t fill = 0x12345678;
  const struct {
    int32_t rows, columns, abortOn;  // abortOn: the TestAbort call that answers yes, 0 none
    harness::Progress progress;
    int32_t rowsWritten;
  } cases[] = {
      {6, 8, 0, {{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 6}}, 4},
      {6, 8, 1, {{1, 5}}, 0},
      {6, 8, 3, {{1, 5}, {2, 5}, {3, 5}}, 2},
      {2, 8, 0, {{1, 2}}, 0},
      {1, 8, 0, {{1, 1}}, 0},
      {6, 2, 0, {{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 6}}, 0},
      {6, 0, 0, {}, 0},
      {0, 8, 0, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.columns << " abort " << c.abortOn);
    harness::TransitionFrame frame(c.rows, c.columns, harness::Argb(9, 200, 10, 10),
                                   harness::Argb(9, 100, 100, 100), fill);
    frame.record.hParams = harness::ConstantBlock({40, 40, 50, 50, 10, 10});
    ResetControl();
    Control().abortOnCall = c.abortOn;
    frame.record.pixels = PtrWord(frame.pixels.data());
    frame.record.outputChannelPixels = PtrWord(frame.output.data());
    frame.record.destPixels = PtrWord(frame.dest.data());
    EXPECT_EQ(plugin(1, EFFECT_RENDER, &frame.record), 0);
    EXPECT_EQ(Control().progress, c.progress);
    EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
    for (int32_t y = 0; y < c.rows; ++y)
      for (int32_t x = 0; x < c.columns; ++x) {
        const bool written = y >= 1 && y <= c.rowsWritten && x >= 1 && x < c.columns - 1;
        EXPECT_EQ(frame.destAt(y, x) == fill, !written) << "column " << x << " row " << y;
      }
    GlobalFree(frame.record.hParams);
  }
}

// The whole frame at one time: frame 3 of 10 at 0.3 unless EFFECT_FLAG_FIELD_ORDER makes it
// 0.35 (ms 349 from the 32-bit float), whatever EFFECT_FLAG_FIELDS says; a block of three tracks
// gives K, S and A 0.0; no block gives every value 0.0 (black with the input's alpha).
inline void ExpectTimesAndMissingTracks(const harness::Plugin& plugin, bool glass) {
  const int32_t W = 9, H = 7;
  const std::vector<uint32_t> in = Picture(W, H, 2, 7), out = Picture(W, H, 0, 8);
  const std::vector<uint32_t> fill(in.size(), 0xA5A5A5A5);
  const Setting ramp = {{-150, 150, 0, 0, 10, 20}, {150, -150, 100, 100, 40, 100}};
  const struct {
    uint32_t flags;
    int32_t ms;
  } cases[] = {{0, 300},
               {EFFECT_FLAG_FIELDS, 300},
               {EFFECT_FLAG_FIELD_ORDER, 349},
               {EFFECT_FLAG_FIELDS | EFFECT_FLAG_FIELD_ORDER, 349}};
  for (const auto& c : cases) {
    harness::TransitionFrame frame(H, W);
    frame.pixels = in;
    frame.output = out;
    frame.dest = fill;
    std::vector<harness::IntKeys> tracks;
    for (int i = 0; i < 6; ++i) tracks.push_back({{0, ramp.from[i]}, {1000, ramp.to[i]}});
    frame.record.hParams = harness::MakeKeyframeBlock(tracks);
    frame.SetTime(3, 10);
    frame.record.renderFlags = c.flags;
    harness::Render(plugin, frame);
    EXPECT_EQ(frame.dest, Reference(glass, At(ramp, c.ms), in, out, fill, W, H)) << c.flags;
    EXPECT_EQ(frame.record.renderFlags, c.flags | EFFECT_FLAG_ALPHA_KEPT);
    GlobalFree(frame.record.hParams);
  }
  const Values three = {30, -20, 40, 0, 0, 0};
  harness::TransitionFrame frame(H, W);
  frame.pixels = in;
  frame.output = out;
  frame.dest = fill;
  frame.record.hParams = harness::ConstantBlock({30, -20, 40});
  harness::Render(plugin, frame);
  EXPECT_EQ(frame.dest, Reference(glass, three, in, out, fill, W, H));
  GlobalFree(frame.record.hParams);
  frame.record.hParams = 0;
  frame.dest = fill;
  harness::Render(plugin, frame);
  for (int32_t y = 1; y < H - 1; ++y)
    for (int32_t x = 1; x < W - 1; ++x)
      EXPECT_EQ(frame.destAt(y, x), in[size_t(y) * W + x] & 0xFF000000u);
}

// Keys no dialog writes: far beyond every range, tiny and negative bump heights, on frames with
// the light anywhere. Nothing may be read or written outside the images (the sanitizers judge),
// the border and the sources stay, and every alpha is the input's.
inline void ExpectKeysBeyondTheRanges(const harness::Plugin& plugin) {
  const int32_t extremes[] = {INT32_MIN, -2000000000, -1000000, -151,       -1,       0,
                              1,         101,         1000000,  2000000000, INT32_MAX};
  std::mt19937 random(99);
  for (int round = 0; round < 300; ++round) {
    const int32_t W = 3 + int32_t(random() % 9), H = 3 + int32_t(random() % 7);
    harness::TransitionFrame frame(H, W);
    frame.pixels = Picture(W, H, int(random() % 3), random());
    frame.output = Picture(W, H, 0, random());
    frame.dest = Picture(W, H, 0, random());
    const std::vector<uint32_t> in = frame.pixels, out = frame.output, before = frame.dest;
    std::vector<harness::IntKeys> tracks;
    for (int i = 0; i < 6; ++i) {
      const auto value = [&] { return extremes[random() % std::size(extremes)]; };
      // Key times no dialog writes stretch a ramp, so that values come out tiny or huge.
      tracks.push_back({{int32_t(random() % 3) - 1, value()}, {int32_t(random() % 2000), value()}});
    }
    frame.record.hParams = harness::MakeKeyframeBlock(tracks);
    frame.SetTime(int32_t(random() % 12), 10);
    EXPECT_EQ(harness::Render(plugin, frame), 0);
    EXPECT_EQ(frame.pixels, in);
    EXPECT_EQ(frame.output, out);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const size_t i = size_t(y) * W + x;
        if (y == 0 || y == H - 1 || x == 0 || x == W - 1)
          ASSERT_EQ(frame.dest[i], before[i]) << "round " << round;
        else
          ASSERT_EQ(frame.dest[i] >> 24, in[i] >> 24) << "round " << round;
      }
    GlobalFree(frame.record.hParams);
  }
}

}  // namespace bumplit
