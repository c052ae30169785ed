// graytone: sets red, green and blue of every pixel to the largest of the three; alpha stays.
#include "frame/lanes.h"
#include "frame/plugin.h"

namespace {

constexpr frame::EffectText kEffects[] = {
    {"Black and White", "This video effect will transform a color image into a grayscale image.",
     "_1PICON1"},
};

int32_t RenderFrame(uint32_t* pixels, int32_t rows, int32_t columns, TestAbortProc testAbort,
                    ProgressIndicateProc progressIndicate) {
  return frame::ForEachRow(pixels, rows, columns, testAbort, progressIndicate,
                           [](uint32_t* row, int32_t count) {
    frame::MapPixels(row, count, [](frame::PixelLanes p) {
      const auto bytes = [](frame::PixelLanes v) { return reinterpret_cast<frame::ByteLanes>(v); };
      // The largest of blue, green and red lands in each pixel's low byte (the bytes above it are
      // don't-cares), then fills the three colour bytes.
      const auto max = frame::MaxBytes(frame::MaxBytes(bytes(p), bytes(p >> 8)), bytes(p >> 16));
      const frame::PixelLanes m = reinterpret_cast<frame::PixelLanes>(max) & 0xFF;
      return (p & 0xFF000000u) | m | m << 8 | m << 16;
    });
  });
}

int32_t Render(int32_t, EffectRecord& record, const frame::Callbacks& callbacks) {
  RenderFrame(frame::Pixels(record), frame::Rows(record), frame::Columns(record),
              callbacks.testAbort, callbacks.progressIndicate);
  frame::SetAlphaKept(record);
  return 0;
}

// No parameters: paramCount 0, so EFFECT_SETPARAMS returns at once.
constexpr frame::Plugin kPlugin = {
    .aboutTitle = "Convert to Black and White",
    .aboutCaption = "Black and White",
    .effectKind = EFFECT_KIND_VIDEO_EFFECT,
    .outputMode = OUTPUT_IN_PLACE,
    .effects = kEffects,
    .render = Render,
};

}  // namespace

ZEMLO_PLUGIN(kPlugin)
