// freeze: Freeze Frame holds the effect's first frame, Reverse Frame plays the clip backwards
// (one line lower when the frame is interlaced); both fetch the frame from ZEMLO. No parameters.
#include <cstring>

#include "frame/plugin.h"

namespace {

constexpr frame::EffectText kEffects[] = {
    {"Freeze Frame", "This video effect will repeat the first image for every image in the effect.",
     "_1PICON1"},
    {"Reverse Frame", "This video effect will reverse the order of the frames in the source",
     "_2PICON1"},
};

// Moves blocks 1 to n - 1 of m pixels one block toward the start of the buffer.
void ShiftRowsUp(uint32_t* buffer, int32_t n, int32_t m, TestAbortProc testAbort,
                 ProgressIndicateProc progressIndicate) {
  const bool touch = buffer != nullptr && m > 0;
  const size_t block = touch ? static_cast<size_t>(m) : 0;
  for (int64_t i = 0; i + 1 < n; ++i) {
    if (progressIndicate) progressIndicate(static_cast<int32_t>(i), n);
    if (testAbort && testAbort()) return;
    if (touch)
      std::memcpy(buffer + static_cast<size_t>(i) * block,
                  buffer + static_cast<size_t>(i + 1) * block, block * sizeof(uint32_t));
  }
}

// Renders inside the command: the callbacks each effect needs are bound as it needs them.
int32_t Render(int32_t index, EffectRecord& record) {
  const frame::CallbackModule module(WordPtr<const char>(record.hostDir));
  const auto getFrame = module.Get<VEffGetFrameProc>("VEffGetFrameProc");
  uint32_t* pixels = frame::Pixels(record);
  const int32_t frame = WordInt(record.frame), rows = frame::Rows(record);
  const int32_t columns = frame::Columns(record), context = WordInt(record.frameContext);
  if (index == 1) {
    if (getFrame && frame != 0) getFrame(0, 0, pixels, columns, rows, context);
  } else {
    // frameCount - frame - 1, wrapping as the 32-bit arithmetic it is.
    const auto last = static_cast<int32_t>(static_cast<uint32_t>(WordInt(record.frameCount)) -
                                           static_cast<uint32_t>(frame) - 1u);
    if (getFrame) getFrame(last, 0, pixels, columns, rows, context);
    if (record.renderFlags & EFFECT_FLAG_FIELDS) {
      const auto progressIndicate = module.Get<ProgressIndicateProc>("ProgressIndicate");
      const auto testAbort = module.Get<TestAbortProc>("TestAbort");
      ShiftRowsUp(pixels, rows, columns, testAbort, progressIndicate);
    }
  }
  frame::SetAlphaKept(record);
  return 0;
}

constexpr frame::Plugin kPlugin = {
    .aboutTitle = "Freeze Frame",
    .aboutCaption = "Freeze Frame",
    .effectKind = EFFECT_KIND_VIDEO_EFFECT,
    .outputMode = OUTPUT_IN_PLACE,
    .effects = kEffects,
    .renderCommand = Render,
    .memoryCaption = "Freeze Frame",
};

}  // namespace

ZEMLO_PLUGIN(kPlugin)
