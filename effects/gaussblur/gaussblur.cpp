// gaussblur: a bell-curve blur built from a stack of flat discs. Each disc is averaged over the
// whole frame (alpha-weighted) and blended into destPixels by its share of the kernel's weight.
#include <algorithm>
#include <cmath>

#include "frame/plugin.h"
#include "frame/window.h"

namespace {

constexpr frame::EffectText kEffects[] = {
    {"gaussian blur", "This video effect will adjust the blur of the video.", "_1PICON1"},
};

constexpr frame::ParamTables kParams = {
    .minValues = {0, 0, 0, 0, 0, 0},
    .maxValues = {100, 255, 0, 0, 0, 0},
    .startValues = {2, 2, 0, 0, 0, 0},
    .endValues = {2, 2, 0, 0, 0, 0},
    .paramNames = {"Blur Width", "Blur Height", "", "", "", ""},
    .paramFlags = {PARAM_FLAG_FLOAT, 0, 0, 0, 0, 0},
};

// One disc of the stack: how many levels of the bell curve it stands for, and its unclipped
// pixel count.
struct Disc {
  int32_t radius;
  int32_t levels;
  int64_t area;
};

constexpr int32_t kMaxHeight = 255;
constexpr int32_t kMaxDiscs = kMaxHeight + 1;

// Blends the average of the disc of radius r into every pixel of destPixels with the pass weight
// levels x area against the acc of the earlier passes.
int32_t DiscPass(int32_t j, int32_t n, int64_t acc, int64_t area, int32_t radius, int32_t levels,
                 const uint32_t* pixels, uint32_t* destPixels, int32_t rows, int32_t columns,
                 TestAbortProc testAbort, ProgressIndicateProc progressIndicate) {
  const int64_t wgt = int64_t{levels} * area;
  frame::DiscCarry carry;
  for (int32_t y = 0; y < rows; ++y) {
    if (progressIndicate)
      progressIndicate(static_cast<int32_t>(y + int64_t{j} * rows),
                       static_cast<int32_t>(int64_t{n} * rows));
    if (testAbort && testAbort()) return 0;
    frame::DiscRow(pixels, rows, columns, y, radius, frame::FrameRow(destPixels, y, columns), acc,
                   wgt, carry);
  }
  return 1;
}

// A blur width beyond 100 acts as 100, NaN or below 0 as 0; a blur height beyond 255 acts as 255.
int32_t RenderFrame(float width, int32_t height, const uint32_t* pixels, uint32_t* destPixels,
                    int32_t rows, int32_t columns, TestAbortProc testAbort,
                    ProgressIndicateProc progressIndicate) {
  const int32_t R = frame::DiscRadius(rows, columns, width);
  height = std::min(height, kMaxHeight);
  if (R <= 0 || height <= 0) {
    frame::CopyFrame(pixels, destPixels, rows, columns);
    return 0;
  }
  const double h = height + 0.5;
  const double S = static_cast<double>(R) * R / -std::log(0.5 / h);

  Disc discs[kMaxDiscs];
  int32_t n = 0;
  double T = 0.5;
  for (int32_t d = R; d >= 0 && n < kMaxDiscs; --d) {
    const double V = h * std::exp(-(static_cast<double>(d) * d) / S) + 0.00001;
    if (V < T) continue;
    int32_t levels = 0;
    for (; T <= V; T += 1.0) ++levels;
    discs[n++] = {d, levels, frame::DiscArea(d)};
  }

  int64_t acc = 0;
  for (int32_t j = 0; j < n; ++j) {
    const Disc& disc = discs[j];
    if (!DiscPass(j, n, acc, disc.area, disc.radius, disc.levels, pixels, destPixels, rows, columns,
                  testAbort, progressIndicate))
      return 0;
    acc += int64_t{disc.levels} * disc.area;
  }
  return 0;
}

int32_t Render(int32_t, EffectRecord& record, const frame::Callbacks& callbacks) {
  frame::SetAlphaKept(record);
  float width = 0.0f;
  int32_t height = 0;
  if (record.hParams != 0) {
    frame::KeyframeLock lock(record.hParams);
    if (lock.locked()) {
      const float t = frame::T0(record);
      frame::InterpolateParamRealDivideFirst(1, t, lock.block(), &width);
      frame::InterpolateParamDivideFirst(2, t, lock.block(), &height);
    }
  }
  RenderFrame(width, height, frame::Pixels(record), WordPtr<uint32_t>(record.destPixels),
              frame::Rows(record), frame::Columns(record), callbacks.testAbort,
              callbacks.progressIndicate);
  return 0;
}

constexpr frame::Plugin kPlugin = {
    .aboutTitle = "Video blur.",
    .aboutCaption = "gaussian blur",
    .effectKind = EFFECT_KIND_VIDEO_EFFECT,
    .outputMode = OUTPUT_TO_DEST,
    .effects = kEffects,
    .paramCount = 2,
    .params = &kParams,
    .dialogTitle = "gaussian blur",
    .render = Render,
};

}  // namespace

ZEMLO_PLUGIN(kPlugin)
