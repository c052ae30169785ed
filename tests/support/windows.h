// Window averages by their definition, every pixel of each window summed anew: the reference the
// blurs' running sums are checked against.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/window.h"
#include "harness.h"

namespace windows {

// Pixels of every kind: random colours, alpha 0 and 255 often, anything between otherwise.
inline std::vector<uint32_t> Noise(size_t count, uint32_t seed) {
  std::vector<uint32_t> pixels(count);
  for (uint32_t& p : pixels) {
    seed = seed * 1664525u + 1013904223u;
    const uint32_t a = (seed >> 8) % 4 == 0 ? 0 : (seed >> 8) % 4 == 1 ? 255 : seed >> 24;
    p = (a << 24) | ((seed * 2654435761u) >> 8);
  }
  return pixels;
}

inline void Add(frame::WindowSums& s, uint32_t p) {
  const int64_t a = p >> 24;
  s.n += 1;
  s.a += a;
  s.r += a * ((p >> 16) & 255);
  s.g += a * ((p >> 8) & 255);
  s.b += a * (p & 255);
}

// The disc of radius r around (x, y): the pixels with dx² + dy² <= r², clipped to the frame.
inline uint32_t DiscAverage(const std::vector<uint32_t>& pixels, int32_t rows, int32_t columns,
                            int32_t y, int32_t x, int64_t r) {
  frame::WindowSums s;
  for (int64_t yy = std::max<int64_t>(y - r, 0); yy <= std::min<int64_t>(y + r, rows - 1); ++yy)
    for (int64_t xx = std::max<int64_t>(x - r, 0); xx <= std::min<int64_t>(x + r, columns - 1);
         ++xx) {
      const int64_t dx = xx - x, dy = yy - y;
      if (dx * dx + dy * dy <= r * r) Add(s, pixels[size_t(yy) * columns + xx]);
    }
  return frame::WindowAverage(s);
}

// (old x acc + average x wgt) / (acc + wgt) per channel.
inline uint32_t Blend(uint32_t old, uint32_t average, int64_t acc, int64_t wgt) {
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8)
    result |=
        uint32_t((((old >> shift) & 255) * acc + ((average >> shift) & 255) * wgt) / (acc + wgt))
        << shift;
  return result;
}

// One disc pass over a whole frame, blended into dest.
inline void DiscPass(const std::vector<uint32_t>& pixels, std::vector<uint32_t>& dest, int32_t rows,
                     int32_t columns, int64_t r, int64_t acc, int64_t wgt) {
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < columns; ++x) {
      uint32_t& out = dest[size_t(y) * columns + x];
      out = Blend(out, DiscAverage(pixels, rows, columns, y, x, r), acc, wgt);
    }
}

// The box of half-width b around pixel i of a line of `length` pixels `stride` apart.
inline uint32_t BoxAverage(const uint32_t* line, int32_t length, int32_t stride, int32_t i,
                           int64_t b) {
  frame::WindowSums s;
  for (int64_t j = i - b; j <= i + b; ++j)
    if (j >= 0 && j < length) Add(s, line[j * stride]);
  return frame::WindowAverage(s);
}

// A frame of noise with a destPixels buffer of its own, filled with 0x12345678.
struct BlurFrame {
  BlurFrame(int32_t rows, int32_t columns, uint32_t seed = 1)
      : frame(rows, columns),
        source(Noise(size_t(rows) * columns, seed)),
        dest(source.size(), 0x12345678u) {
    frame.pixels = source;
    frame.record.pixels = PtrWord(frame.pixels.data());
    frame.record.destPixels = PtrWord(dest.data());
  }
  ~BlurFrame() {
    if (frame.record.hParams) GlobalFree(frame.record.hParams);
  }
  harness::Frame frame;
  std::vector<uint32_t> source, dest;
};

// Constant tracks: a float first, then integers.
inline HGLOBAL FactorBlock(float factor, std::initializer_list<int32_t> more = {}) {
  int32_t bits;
  std::memcpy(&bits, &factor, sizeof bits);
  std::vector<harness::IntKeys> tracks = {{{0, bits}, {1000, bits}}};
  for (int32_t v : more) tracks.push_back({{0, v}, {1000, v}});
  return harness::MakeKeyframeBlock(tracks);
}

// The texts and dialog tables of a blur with the one parameter "Blur Factor".
inline void ExpectFactorBlurTexts(const harness::Plugin& plugin, const std::string& name) {
  harness::ExpectDescription(plugin, 1,
                             {.name = name,
                              .description = "This video effect will adjust the blur of the video.",
                              .outputMode = OUTPUT_TO_DEST});
  harness::ExpectAbout(plugin, name, "Video blur.");
  harness::ExpectDialog(plugin, {.paramCount = 1,
                                 .min = {0, 0, 0, 0, 0, 0},
                                 .max = {100, 0, 0, 0, 0, 0},
                                 .start = {2, 0, 0, 0, 0, 0},
                                 .end = {2, 0, 0, 0, 0, 0},
                                 .names = {"Blur Factor", "", "", "", "", ""},
                                 .flags = {PARAM_FLAG_FLOAT, 0, 0, 0, 0, 0},
                                 .title = name});
}

}  // namespace windows
