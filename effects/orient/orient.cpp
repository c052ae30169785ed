// orient: turns the picture in three dimensions about its centre, moves and sizes it, and draws
// it in perspective into destPixels with area sampling, field by field where the frame is
// interlaced.
#include <algorithm>
#include <cstring>

#include "frame/plugin.h"
#include "geometry/footprint_spans.h"
#include "geometry/orientation_projection.h"
#include "geometry/polygon_scan.h"

namespace {

constexpr frame::EffectText kEffects[] = {
    {"Orientation", "This video effect will adjust the Orientation of the video.", "_1PICON1"},
};

constexpr frame::ParamTables kParams = {
    .minValues = {-150, -150, 0, 0, 0, 0},
    .maxValues = {150, 150, 200, 360, 360, 360},
    .startValues = {0, 0, 100, 0, 0, 0},
    .endValues = {0, 0, 0, 0, 0, 360},
    .paramNames = {"Center X Position", "Center Y Position", "Image Size", "Spin Around X Axis",
                   "Spin Around Y Axis", "Spin Around Z Axis"},
    .paramFlags = {PARAM_FLAG_FLOAT | PARAM_FLAG_X_POSITION,
                   PARAM_FLAG_FLOAT | PARAM_FLAG_Y_POSITION, PARAM_FLAG_FLOAT, PARAM_FLAG_FLOAT,
                   PARAM_FLAG_FLOAT, PARAM_FLAG_FLOAT},
};

// Center X, Center Y, Image Size, Spin X, Spin Y, Spin Z at one time; spins in degrees.
struct Keys {
  double values[6];
};

geometry::Orientation At(const Keys& keys) {
  const double* v = keys.values;
  return {
      v[0], v[1], v[2], geometry::Radians(v[3]), geometry::Radians(v[4]), geometry::Radians(v[5])};
}

using Scan = void (*)(const geometry::EdgeLevel*, int32_t, int32_t, int32_t, const uint32_t*,
                      uint32_t*, geometry::SpanRoutine, int32_t, ProgressIndicateProc);

// One drawing pass at one time: the projected corners, their mapping (none: nothing is drawn)
// and the scan of the quadrilateral they form.
void DrawPass(const geometry::Eye& eye, const geometry::Orientation& at, Scan scan,
              geometry::SpanRoutine span, uint32_t* destPixels, const uint32_t* pixels,
              int32_t rows, int32_t columns, ProgressIndicateProc progressIndicate) {
  const geometry::Projection projection = geometry::ProjectOrientation(eye, columns, rows, at);
  if (!geometry::ComputeQuadMapping(projection.quad, columns, rows)) return;
  int32_t top, neighbour, levelCount;
  geometry::EdgeLevel levels[4];
  geometry::FindTopVertex(projection.quad, 4, &top, &neighbour);
  geometry::BuildEdgeList(projection.quad, levels, 4, top, neighbour, &levelCount);
  scan(levels, levelCount, columns, rows, pixels, destPixels, span, 0, progressIndicate);
}

// fields non-zero draws the odd rows at time A and the even rows at time B. Never aborts.
int32_t RenderFrame(int32_t fields, const Keys& a, const Keys& b, uint32_t* destPixels,
                    const uint32_t* pixels, int32_t rows, int32_t columns, TestAbortProc,
                    ProgressIndicateProc progressIndicate) {
  if (rows <= 0 || columns <= 0 || !destPixels || !pixels) return 1;
  const geometry::Orientation atA = At(a), atB = At(b);
  const geometry::Eye eye = geometry::EyeOf(columns, rows);
  if (eye.r == 0 || eye.D == 0) return 1;
  std::fill_n(destPixels, static_cast<size_t>(rows) * static_cast<size_t>(columns), 0u);
  if (atA.size == 0) return 1;
  if (!fields) {
    DrawPass(eye, atA, geometry::ScanPolygonSpans, geometry::RenderSpan, destPixels, pixels, rows,
             columns, progressIndicate);
    return 1;
  }
  DrawPass(eye, atA, geometry::ScanPolygonOddRowSpans, geometry::RenderSpanOddField, destPixels,
           pixels, rows, columns, progressIndicate);
  if (atB.size != 0)
    DrawPass(eye, atB, geometry::ScanPolygonEvenRowSpans, geometry::RenderSpanEvenField, destPixels,
             pixels, rows, columns, progressIndicate);
  return 1;
}

// Time A is T0 and time B T½, exchanged under EFFECT_FLAG_FIELD_ORDER when the frame has fields;
// without fields both are T0. No block: every value 0, so Image Size 0 clears the result.
int32_t Render(int32_t, EffectRecord& record, const frame::Callbacks& callbacks) {
  double tA = frame::FieldTime(record, 0.0), tB = frame::FieldTime(record, 0.5);
  const uint32_t flags = static_cast<uint32_t>(record.renderFlags);
  if ((flags & EFFECT_FLAG_FIELDS) && (flags & EFFECT_FLAG_FIELD_ORDER)) std::swap(tA, tB);
  const int32_t fields = static_cast<int32_t>(flags & EFFECT_FLAG_FIELDS);
  Keys a{}, b{};
  frame::EvalTracks(record, frame::InterpolateParamRealDouble, tA, std::span<double>(a.values));
  if (fields)
    frame::EvalTracks(record, frame::InterpolateParamRealDouble, tB, std::span<double>(b.values));
  else
    b = a;
  RenderFrame(fields, a, b, WordPtr<uint32_t>(record.destPixels), frame::Pixels(record),
              frame::Rows(record), frame::Columns(record), callbacks.testAbort,
              callbacks.progressIndicate);
  return 0;  // the picture's surroundings are transparent: EFFECT_FLAG_ALPHA_KEPT stays clear
}

constexpr frame::Plugin kPlugin = {
    .aboutTitle = "Orientation Effect for ZEMLO.",
    .aboutCaption = "Orientation",
    .effectKind = EFFECT_KIND_VIDEO_EFFECT,
    .outputMode = OUTPUT_TO_DEST,
    .effects = kEffects,
    .paramCount = 6,
    .params = &kParams,
    .dialogTitle = "Adjust Orientation",
    .render = Render,
};

}  // namespace

ZEMLO_PLUGIN(kPlugin)
