// pixelate: cuts the frame into square cells laid out from its centre outwards; every pixel of a
// cell takes the source pixel at the cell's centre (clamped into the frame). Nothing is averaged.
#include <algorithm>
#include <cstring>

#include "frame/plugin.h"

namespace {

constexpr frame::EffectText kEffects[] = {
    {"Pixelate", "This video effect will Pixelate the video.", "_1PICON1"},
};

constexpr frame::ParamTables kParams = {
    .minValues = {1, 0, 0, 0, 0, 0},
    .maxValues = {1000, 0, 0, 0, 0, 0},
    .startValues = {4, 0, 0, 0, 0, 0},
    .endValues = {4, 0, 0, 0, 0, 0},
    .paramNames = {"Pixel Size", "", "", "", "", ""},
    .paramFlags = {0, 0, 0, 0, 0, 0},
};

constexpr int32_t kMaxPixelSize = 1000;

// One cell along a line of L pixels: the pixels first to last (clipped to the line by the
// caller) take the value at sample.
struct Cell {
  int64_t first, last, sample;
};

// Forward cell k has its centre at L/2 + k x B, backward cell k at L/2 - (k + 1) x B; each covers
// B pixels with its centre just after the middle when B is even, and samples its centre or, for an
// edge cell whose centre lies outside, the line's last or first pixel.
Cell ForwardCell(int32_t length, int32_t B, int64_t k) {
  const int64_t c = length / 2 + k * B;
  return {c - B / 2, c + (B + 1) / 2 - 1, std::min<int64_t>(c, length - 1)};
}
Cell BackwardCell(int32_t length, int32_t B, int64_t k) {
  const int64_t c = length / 2 - (k + 1) * B;
  return {c - B / 2, c + (B + 1) / 2 - 1, std::max<int64_t>(c, 0)};
}
// The steps go on while the forward centre lies below L + B/2.
bool StepGoesOn(int32_t length, int32_t B, int64_t k) {
  return length / 2 + k * B < int64_t{length} + B / 2;
}

int32_t PixelateRow(int32_t B, uint32_t* row, int32_t columns) {
  const auto fill = [&](const Cell& cell) {
    const int64_t first = std::max<int64_t>(cell.first, 0);
    const int64_t last = std::min<int64_t>(cell.last, columns - 1);
    if (first > last) return;
    const uint32_t value = row[cell.sample];
    std::fill(row + first, row + last + 1, value);
  };
  for (int64_t k = 0; StepGoesOn(columns, B, k); ++k) {
    fill(ForwardCell(columns, B, k));
    fill(BackwardCell(columns, B, k));
  }
  return 1;
}

// Pixelates the band's sample row and copies it over the band's other rows.
void Band(const Cell& band, uint32_t* pixels, int32_t rows, int32_t columns, int32_t B) {
  if (!pixels || columns <= 0 || band.sample < 0 || band.sample >= rows) return;
  const auto row = [&](int64_t y) { return pixels + static_cast<size_t>(y) * size_t(columns); };
  PixelateRow(B, row(band.sample), columns);
  const int64_t last = std::min<int64_t>(band.last, rows - 1);
  for (int64_t y = std::max<int64_t>(band.first, 0); y <= last; ++y)
    if (y != band.sample) std::memcpy(row(y), row(band.sample), size_t(columns) * sizeof *pixels);
}

// A pixel size beyond 1000 acts as 1000: the cell then covers the frame already.
int32_t RenderFrame(int32_t size, uint32_t* pixels, int32_t rows, int32_t columns,
                    TestAbortProc testAbort, ProgressIndicateProc progressIndicate) {
  const int64_t cell = int64_t{std::max(rows, columns)} * std::min(size, kMaxPixelSize) / 1000;
  if (cell < 2) return 1;
  const auto B = static_cast<int32_t>(cell);
  int64_t k = 0;
  for (; StepGoesOn(rows, B, k); ++k) {
    if (progressIndicate) progressIndicate(static_cast<int32_t>(k * B), rows / 2);
    if (testAbort && testAbort()) return 0;
    Band(ForwardCell(rows, B, k), pixels, rows, columns, B);
    Band(BackwardCell(rows, B, k), pixels, rows, columns, B);
  }
  if (progressIndicate) progressIndicate(static_cast<int32_t>(k * B), rows / 2);
  return 1;
}

int32_t Render(int32_t, EffectRecord& record, const frame::Callbacks& callbacks) {
  int32_t size = 1;
  frame::EvalTracks(record, frame::InterpolateParam, frame::T0(record),
                    std::span<int32_t>(&size, 1));
  RenderFrame(size, frame::Pixels(record), frame::Rows(record), frame::Columns(record),
              callbacks.testAbort, callbacks.progressIndicate);
  frame::SetAlphaKept(record);
  return 0;
}

constexpr frame::Plugin kPlugin = {
    .aboutTitle = "Video Pixelate.",
    .aboutCaption = "Pixelate",
    .effectKind = EFFECT_KIND_VIDEO_EFFECT,
    .outputMode = OUTPUT_IN_PLACE,
    .effects = kEffects,
    .paramCount = 1,
    .params = &kParams,
    .dialogTitle = "Pixelate",
    .render = Render,
};

}  // namespace

ZEMLO_PLUGIN(kPlugin)
