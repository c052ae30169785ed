// scale: stretches or shrinks the picture about an anchor inside it and places that anchor
// anywhere in the frame. Each pixel of destPixels shows the one source pixel it maps back to, or
// transparent black where that lies outside the source.
#include <algorithm>

#include "frame/plugin.h"

namespace {

constexpr frame::EffectText kEffects[] = {
    {"Scale Image",
     "This effect will Scale the input channel to another size. The center values are where the "
     "center of the image is moved to. The center is 0,0 the edge of the viewport is at 50,50.",
     "_1PICON1"},
};

constexpr frame::ParamTables kParams = {
    .minValues = {-150, -150, -100, -100, -50, -50},
    .maxValues = {150, 150, 100, 100, 50, 50},
    .startValues = {0, 0, 0, 0, 0, 0},
    .endValues = {0, 0, 0, 0, 0, 0},
    .paramNames = {"Center X", "Center Y", "Scale Width", "Scale Height", "Center in Image X",
                   "Center in Image Y"},
    .paramFlags = {PARAM_FLAG_FLOAT | PARAM_FLAG_X_POSITION,
                   PARAM_FLAG_FLOAT | PARAM_FLAG_Y_POSITION, PARAM_FLAG_FLOAT, PARAM_FLAG_FLOAT,
                   PARAM_FLAG_FLOAT, PARAM_FLAG_FLOAT},
};

// The source step per destination pixel from Scale Width or Height p: 1 down to 0 for p from 0
// to 100, 1 up to 3 for p from 0 to -100.
float Step(float p) {
  const float m = p < 0 ? static_cast<float>(100.0 + -static_cast<double>(p) / 100.0 * 200.0)
                        : static_cast<float>(100.0 - static_cast<double>(p));
  return static_cast<float>(static_cast<double>(m) / 100.0);
}

// The position truncated toward zero, or -1 when that lies outside 0 to count - 1. Compared
// before it becomes an integer: a far position or a NaN is never converted.
inline int32_t SourceIndex(float position, int32_t count) {
  return position > -1.0f && static_cast<double>(position) < static_cast<double>(count)
             ? static_cast<int32_t>(position)
             : -1;
}

// FetchPixel in two steps: a destination column shows the same source column in every row, so
// the columns are found first, a run at a time (once for a frame no wider than a run), and each
// row then looks them up in its source row.
constexpr int32_t kRun = 4096;

// Every quantity is worked out in double precision and stored as a 32-bit float.
int32_t RenderFrame(float centerX, float centerY, float scaleWidth, float scaleHeight,
                    float centerInImageX, float centerInImageY, uint32_t* destPixels,
                    const uint32_t* pixels, int32_t rows, int32_t columns, TestAbortProc testAbort,
                    ProgressIndicateProc progressIndicate) {
  const double W = columns, H = rows;
  const float cx = static_cast<float>(W * centerX / 100.0 + W / 2.0);
  const float cy = static_cast<float>(H * centerY / 100.0 + H / 2.0);
  const float sx = static_cast<float>((static_cast<double>(centerInImageX) + 50.0) * W / 100.0);
  const float sy = static_cast<float>((static_cast<double>(centerInImageY) + 50.0) * H / 100.0);
  const float kx = Step(scaleWidth), ky = Step(scaleHeight);

  int32_t sourceColumn[kRun];
  const auto findColumns = [&](int32_t first, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
      const float u = static_cast<float>((first + k - static_cast<double>(cx)) * kx + sx);
      sourceColumn[k] = SourceIndex(u, columns);
    }
  };
  const bool touch = destPixels != nullptr && pixels != nullptr && columns > 0;
  const bool oneRun = columns <= kRun;
  if (touch && oneRun) findColumns(0, columns);

  frame::ForEachRowReportingEnd(rows, testAbort, progressIndicate, [&](int32_t i) {
    if (!touch) return;
    uint32_t* row = destPixels + static_cast<size_t>(i) * static_cast<size_t>(columns);
    const float v = static_cast<float>((i - static_cast<double>(cy)) * ky + sy);
    const int32_t y = SourceIndex(v, rows);
    if (y < 0) {
      frame::FillWords(row, 0, columns);  // the whole row lies outside the source
      return;
    }
    const uint32_t* source = pixels + static_cast<size_t>(y) * static_cast<size_t>(columns);
    for (int32_t first = 0; first < columns; first += kRun) {
      const int32_t count = std::min(kRun, columns - first);
      if (!oneRun) findColumns(first, count);
      for (int32_t k = 0; k < count; ++k) {
        const int32_t x = sourceColumn[k];
        row[first + k] = x < 0 ? 0 : source[x];
      }
    }
  });
  return 1;
}

// The whole frame at one time, T½ when EFFECT_FLAG_FIELD_ORDER is set; fields change nothing.
int32_t Render(int32_t, EffectRecord& record, const frame::Callbacks& callbacks) {
  const float t =
      record.renderFlags & EFFECT_FLAG_FIELD_ORDER ? frame::THalf(record) : frame::T0(record);
  float values[6] = {};  // in track order
  frame::EvalTracks(record, frame::InterpolateParamReal, t, std::span<float>(values));
  RenderFrame(values[0], values[1], values[2], values[3], values[4], values[5],
              WordPtr<uint32_t>(record.destPixels), frame::Pixels(record), frame::Rows(record),
              frame::Columns(record), callbacks.testAbort, callbacks.progressIndicate);
  return 0;
}

constexpr frame::Plugin kPlugin = {
    .aboutTitle = "Video Scale effect for ZEMLO.",
    .aboutCaption = "Scale",
    .effectKind = EFFECT_KIND_VIDEO_EFFECT,
    .outputMode = OUTPUT_TO_DEST,
    .effects = kEffects,
    .paramCount = 6,
    .params = &kParams,
    .dialogTitle = "Scale Video",
    .render = Render,
};

}  // namespace

ZEMLO_PLUGIN(kPlugin)
