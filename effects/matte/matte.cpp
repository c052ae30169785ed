// matte: the output channel's colours with, as alpha, the smaller of the input pixel's brightest
// channel and the output pixel's own alpha; in place, no parameters.
#include <emmintrin.h>

#include <algorithm>

#include "frame/plugin.h"

namespace {

constexpr frame::EffectText kEffects[] = {
    {"Matte", "This transition will do a smooth fade from one image to the next.", "_1PICON1"},
};

inline uint32_t MattePixel(uint32_t in, uint32_t out) {
  const uint32_t m = std::max({in >> 16 & 255, in >> 8 & 255, in & 255});
  return std::min(m, out >> 24) << 24 | (out & 0x00FFFFFFu);
}

// Four pixels at a time: the bytes' maximum of blue, green and red lands in the low byte, moves
// to the alpha byte, and the byte minimum with the output pixel keeps the output's colours (a
// minimum with 0xFF) and the smaller alpha.
void MatteRow(uint32_t* pixels, const uint32_t* output, int32_t count) {
  int32_t i = 0;
  const __m128i colours = _mm_set1_epi32(0x00FFFFFF);
  for (; i + 4 <= count; i += 4) {
    const __m128i in =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i)), colours);
    const __m128i m = _mm_max_epu8(_mm_max_epu8(in, _mm_srli_epi32(in, 8)), _mm_srli_epi32(in, 16));
    const __m128i out = _mm_loadu_si128(reinterpret_cast<const __m128i*>(output + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i),
                     _mm_min_epu8(_mm_or_si128(_mm_slli_epi32(m, 24), colours), out));
  }
  for (; i < count; ++i) pixels[i] = MattePixel(pixels[i], output[i]);
}

int32_t RenderFrame(uint32_t* pixels, const uint32_t* outputChannelPixels, int32_t rows,
                    int32_t columns, TestAbortProc testAbort,
                    ProgressIndicateProc progressIndicate) {
  frame::ForEachCountedRow(outputChannelPixels ? pixels : nullptr, rows, columns, testAbort,
                           progressIndicate,
                           [=](uint32_t* row, int32_t count, int32_t memoryRow) {
    MatteRow(row, outputChannelPixels + size_t(memoryRow) * size_t(columns), count);
  });
  return 1;
}

// Only a record of two channels or more is rendered, before anything is bound; renderFlags is
// left as it was.
int32_t Render(int32_t, EffectRecord& record) {
  if (WordInt(record.channelCount) < 2) return 0;
  const frame::CallbackModule module(WordPtr<const char>(record.hostDir));
  const auto progressIndicate = module.Get<ProgressIndicateProc>("ProgressIndicate");
  const auto testAbort = module.Get<TestAbortProc>("TestAbort");
  RenderFrame(frame::Pixels(record), WordPtr<const uint32_t>(record.outputChannelPixels),
              frame::Rows(record), frame::Columns(record), testAbort, progressIndicate);
  return 0;
}

constexpr frame::Plugin kPlugin = {
    .aboutTitle = "Matte Video Effect.",
    .aboutCaption = "Matte Video Effect",
    .effectKind = EFFECT_KIND_TRANSITION,
    .outputMode = OUTPUT_IN_PLACE,
    .effects = kEffects,
    .renderCommand = Render,
    .memoryCaption = "Matte Video Effect",
    .aboutSeparator = "\n",
};

}  // namespace

ZEMLO_PLUGIN(kPlugin)
