// crop: keeps a rectangle of the frame, given by its centre and size in percent of the frame, and
// clears every pixel outside it to transparent black, in place; in an interlaced frame each field
// gets the rectangle of its own time.
#include <cmath>
#include <utility>

#include "frame/plugin.h"

namespace {

constexpr frame::EffectText kEffects[] = {
    {"Crop Image",
     "This effect will crop the input channel to a smaller size. The center values are the "
     "center of the cropped region. The center is 0,0 the edge of the image is at 50,50. The "
     "Crop Size values are the distance from the crop center to the edges of the area to be "
     "croppped. 0 is no crop area, 100 is the entire image area.",
     "_1PICON1"},
};

constexpr frame::ParamTables kParams = {
    .minValues = {-150, -150, 0, 0, 0, 0},
    .maxValues = {150, 150, 100, 100, 0, 0},
    .startValues = {0, 0, 50, 50, 0, 0},
    .endValues = {0, 0, 50, 50, 0, 0},
    .paramNames = {"Center X", "Center Y", "Crop area size X", "Crop area size Y", "", ""},
    .paramFlags = {PARAM_FLAG_FLOAT | PARAM_FLAG_X_POSITION,
                   PARAM_FLAG_FLOAT | PARAM_FLAG_Y_POSITION, PARAM_FLAG_FLOAT, PARAM_FLAG_FLOAT, 0,
                   0},
};

// Rows rowLo to rowHi, both included; within them columns colLo up to colHi, colHi excluded.
struct Rectangle {
  int32_t rowLo, rowHi, colLo, colHi;
};

// The float constants of the bounds, as the arithmetic uses them (0.01 is 0.0099999998).
constexpr float kHalf = 0.5f, kPercent = 0.01f, kMinusHalf = -0.5f;

// A bound clamped into 0 to limit before it becomes an integer, so no far value is converted.
int32_t Bound(double value, int32_t limit) {
  if (!(value > 0.0)) return 0;
  if (value >= limit) return limit;
  return static_cast<int32_t>(value);
}

double Single(double value) { return static_cast<float>(value); }

// Rectangle A rounds its width, and the height of its low row bound, to 32-bit floats on the way;
// rectangle B its centre row. Everything else is double precision.
enum class Rounding { kA, kB };
Rectangle Bounds(float centerX, float centerY, float sizeX, float sizeY, int32_t rows,
                 int32_t columns, Rounding rounding) {
  const double W = columns, H = rows;
  const bool a = rounding == Rounding::kA;
  const double cx = (centerX * W) * kPercent + W * kHalf;
  const double w = a ? Single((sizeX * W) * kPercent) : (sizeX * W) * kPercent;
  const double cyExact = (centerY * H) * kPercent + H * kHalf;
  const double cy = a ? cyExact : Single(cyExact);
  const double h = (sizeY * H) * kPercent;
  const double hLow = a ? Single(h) : h;
  const double rowLo = cy + hLow * kMinusHalf, rowHi = cy + h * kHalf;
  const double colLo = cx + w * kMinusHalf, colHi = cx + w * kHalf;
  // A bound that is no number (from keys a fuzzer writes) keeps nothing.
  if (std::isnan(rowLo) || std::isnan(rowHi) || std::isnan(colLo) || std::isnan(colHi))
    return {rows, 0, columns, 0};
  return {Bound(rowLo, rows), Bound(rowHi, rows), Bound(colLo, columns), Bound(colHi, columns)};
}

// fields is renderFlags AND EFFECT_FLAG_FIELDS: with it the even memory rows take rectangle B.
int32_t RenderFrame(float centerXB, float centerXA, float centerYB, float centerYA, float sizeXB,
                    float sizeXA, float sizeYB, float sizeYA, uint32_t fields, uint32_t* pixels,
                    int32_t rows, int32_t columns, TestAbortProc testAbort,
                    ProgressIndicateProc progressIndicate) {
  const Rectangle a = Bounds(centerXA, centerYA, sizeXA, sizeYA, rows, columns, Rounding::kA);
  const Rectangle b = Bounds(centerXB, centerYB, sizeXB, sizeYB, rows, columns, Rounding::kB);
  const bool touch = pixels != nullptr && columns > 0;
  frame::ForEachRowReportingEnd(rows, testAbort, progressIndicate, [&](int32_t i) {
    if (!touch) return;
    const Rectangle& r = fields != 0 && i % 2 == 0 ? b : a;
    uint32_t* row = pixels + static_cast<size_t>(i) * static_cast<size_t>(columns);
    if (i > r.rowHi || i < r.rowLo) {
      frame::FillWords(row, 0, columns);
      return;
    }
    if (r.colLo > 0) frame::FillWords(row, 0, r.colLo);
    if (r.colHi < columns) frame::FillWords(row + r.colHi, 0, columns - r.colHi);
  });
  return 1;
}

// tA is T0 and tB T½, exchanged under EFFECT_FLAG_FIELD_ORDER; every track is read at both.
int32_t Render(int32_t, EffectRecord& record, const frame::Callbacks& callbacks) {
  float tA = frame::T0(record), tB = frame::THalf(record);
  if (record.renderFlags & EFFECT_FLAG_FIELD_ORDER) std::swap(tA, tB);
  float at[4][2] = {};  // each track at tA, then at tB
  if (record.hParams) {
    frame::KeyframeLock lock(record.hParams);
    if (lock.locked()) {
      for (int32_t n = 1; n <= 4; ++n) {
        frame::InterpolateParamRealDivideFirst(n, tA, lock.block(), &at[n - 1][0]);
        frame::InterpolateParamRealDivideFirst(n, tB, lock.block(), &at[n - 1][1]);
      }
    }
  }
  RenderFrame(at[0][1], at[0][0], at[1][1], at[1][0], at[2][1], at[2][0], at[3][1], at[3][0],
              record.renderFlags & EFFECT_FLAG_FIELDS, frame::Pixels(record), frame::Rows(record),
              frame::Columns(record), callbacks.testAbort, callbacks.progressIndicate);
  return 0;
}

constexpr frame::Plugin kPlugin = {
    .aboutTitle = "Video Crop effect for ZEMLO.",
    .aboutCaption = "Crop",
    .effectKind = EFFECT_KIND_VIDEO_EFFECT,
    .outputMode = OUTPUT_IN_PLACE,
    .effects = kEffects,
    .paramCount = 4,
    .params = &kParams,
    .dialogTitle = "Crop Video",
    .render = Render,
    .nameBytes = 22,
    .descriptionBytes = 327,
};

}  // namespace

ZEMLO_PLUGIN(kPlugin)
