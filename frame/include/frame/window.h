// The alpha-weighted window average of the blurs and the running sums they walk their windows
// with: disc windows (gaussian and circle blur) and box lines (fast blur).
//
// Every average is an integer division of exact integer sums, so the fast paths below (sums of
// four columns at once in 32-bit lanes, divisions in double precision where they are exact) give
// the same pixels as the plain 64-bit walk, which they fall back to where 32 bits could overflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "frame/plugin.h"

namespace frame {

// The sums of one window: pixel count, alpha, and each colour times its pixel's alpha.
struct WindowSums {
  int64_t n = 0, a = 0, r = 0, g = 0, b = 0;
};

// The window's average pixel: colours weighted by alpha and rounded, alpha the rounded mean; the
// pixel 0 when the alpha sum is 0.
uint32_t WindowAverage(const WindowSums& s);

// The pixel count of an unclipped disc window of radius r (0 or more).
int64_t DiscArea(int32_t r);

// The largest radius a disc walk takes: a disc this large covers every frame the plug-ins can be
// handed, and it keeps every area and weight far inside 64 bits.
inline constexpr int32_t kMaxDiscRadius = 1 << 20;

// The radius of the largest disc: trunc(sqrt(rows x rows + columns x columns) x factor x 0.01).
// Factors beyond 100 act as 100 (a disc of that radius already covers the frame from every pixel)
// and NaN or negative factors as 0.
int32_t DiscRadius(int32_t rows, int32_t columns, float factor);

// Row y of a frame, or null when there is no such row to touch.
inline uint32_t* FrameRow(uint32_t* pixels, int32_t y, int32_t columns) {
  if (!pixels || columns <= 0 || y < 0) return nullptr;
  return pixels + static_cast<size_t>(y) * static_cast<size_t>(columns);
}

// Copies the rows x columns pixels of src to dst (nothing when either is null or empty).
void CopyFrame(const uint32_t* src, uint32_t* dst, int32_t rows, int32_t columns);

// What a disc pass carries from one output row to the next: the sums of the window rows that the
// disc spans whole, rows first to last, and fixed room for the other window rows of a row, each a
// source row and its half-width. Each pass starts with a fresh one.
struct DiscCarry {
  static constexpr int32_t kMaxRuns = 8192;
  struct Run {
    const uint32_t* row;
    int32_t w;
  };
  int64_t first = 0, last = -1;
  WindowSums sums;
  Run runs[kMaxRuns];
};

// One output row y of a disc pass: every column's average of the disc window of radius r around
// it in pixels, blended into out (the row's `columns` pixels) as (old x acc + average x wgt) /
// (acc + wgt) per channel; with acc 0 the average itself is written. Rows may come in any order;
// in order, each moves the carried sums on by a row.
void DiscRow(const uint32_t* pixels, int32_t rows, int32_t columns, int32_t y, int32_t r,
             uint32_t* out, int64_t acc, int64_t wgt, DiscCarry& carry);

// Box averages along `count` lines of `length` pixels, `step` apart in memory, the pixels of one
// line `stride` apart: every pixel becomes the average of the pixels from b before it to b after
// it on its line, read from src and written to dst (separate buffers).
void BoxLines(const uint32_t* src, uint32_t* dst, int32_t length, int32_t stride, int32_t count,
              int32_t step, int32_t b);

// The render command of the blurs with one blur factor: EFFECT_FLAG_ALPHA_KEPT first, so that it
// is set whatever follows, then the factor at T0 (0.0 without a value) and renderFrame.
using FactorRenderFrame = int32_t (*)(float factor, uint32_t* pixels, uint32_t* destPixels,
                                      int32_t rows, int32_t columns, TestAbortProc testAbort,
                                      ProgressIndicateProc progressIndicate);
template <FactorRenderFrame renderFrame>
int32_t RenderWithFactor(int32_t, EffectRecord& record, const Callbacks& callbacks) {
  SetAlphaKept(record);
  float factor = 0.0f;
  EvalTracks(record, InterpolateParamRealDivideFirst, T0(record), std::span<float>(&factor, 1));
  renderFrame(factor, Pixels(record), WordPtr<uint32_t>(record.destPixels), Rows(record),
              Columns(record), callbacks.testAbort, callbacks.progressIndicate);
  return 0;
}

namespace detail {
// DiscRow without the eight-lane path that it takes where the processor has AVX2.
void DiscRowFourLanes(const uint32_t* pixels, int32_t rows, int32_t columns, int32_t y, int32_t r,
                      uint32_t* out, int64_t acc, int64_t wgt, DiscCarry& carry);
// BoxLines without the eight-lane paths that it takes where the processor has AVX2.
void BoxLinesFourLanes(const uint32_t* src, uint32_t* dst, int32_t length, int32_t stride,
                       int32_t count, int32_t step, int32_t b);
// The plain walks with 64-bit sums and integer divisions, which the fast paths must equal.
void DiscRowWide(const uint32_t* pixels, int32_t rows, int32_t columns, int32_t y, int32_t r,
                 uint32_t* out, int64_t acc, int64_t wgt);
void BoxLineWide(const uint32_t* src, uint32_t* dst, int32_t length, int32_t stride, int32_t b);
}  // namespace detail

}  // namespace frame
