// linedouble: builds an interlaced frame from one field, copying every even memory row over the
// odd row after it, or every odd row over the even row before it. No parameters.
#include <cstring>

#include "frame/plugin.h"

namespace {

constexpr frame::EffectText kEffects[] = {
    {"Repeat Even Field",
     "This video effect will repeat the even field into the odd field of each image.", "_1PICON1"},
    {"Repeat Odd Field",
     "This video effect will repeat the odd field into the even field of each image", "_2PICON1"},
};

// Walks the row pairs (i, i + 1) from memory row 0 up, reporting (i, rows) and asking TestAbort
// before each; copy(lower row, upper row, pixels) does the pair. No closing report.
template <class CopyPair>
int32_t ForEachRowPair(uint32_t* pixels, int32_t rows, int32_t columns, TestAbortProc testAbort,
                       ProgressIndicateProc progressIndicate, CopyPair copy) {
  const bool touch = pixels != nullptr && columns > 0;
  const size_t width = touch ? static_cast<size_t>(columns) : 0;
  for (int64_t i = 0; i + 1 < rows; i += 2) {
    if (progressIndicate) progressIndicate(static_cast<int32_t>(i), rows);
    if (testAbort && testAbort()) return 0;
    if (touch) {
      uint32_t* lower = pixels + static_cast<size_t>(i) * width;
      copy(lower, lower + width, width * sizeof(uint32_t));
    }
  }
  return 1;
}

int32_t RepeatEvenField(uint32_t* pixels, int32_t rows, int32_t columns, TestAbortProc testAbort,
                        ProgressIndicateProc progressIndicate) {
  return ForEachRowPair(
      pixels, rows, columns, testAbort, progressIndicate,
      [](uint32_t* even, uint32_t* odd, size_t bytes) { std::memcpy(odd, even, bytes); });
}

int32_t RepeatOddField(uint32_t* pixels, int32_t rows, int32_t columns, TestAbortProc testAbort,
                       ProgressIndicateProc progressIndicate) {
  return ForEachRowPair(
      pixels, rows, columns, testAbort, progressIndicate,
      [](uint32_t* even, uint32_t* odd, size_t bytes) { std::memcpy(even, odd, bytes); });
}

int32_t Render(int32_t index, EffectRecord& record, const frame::Callbacks& callbacks) {
  const auto routine = index == 1 ? RepeatEvenField : index == 2 ? RepeatOddField : nullptr;
  if (routine)
    routine(frame::Pixels(record), frame::Rows(record), frame::Columns(record), callbacks.testAbort,
            callbacks.progressIndicate);
  frame::SetAlphaKept(record);
  return 0;
}

constexpr frame::Plugin kPlugin = {
    .aboutTitle = "Repeat field",
    .aboutCaption = "Turn Red,Green, or Blue",
    .effectKind = EFFECT_KIND_VIDEO_EFFECT,
    .outputMode = OUTPUT_IN_PLACE,
    .effects = kEffects,
    .render = Render,
};

}  // namespace

ZEMLO_PLUGIN(kPlugin)
