/*
 * Builds the inputs for the plug-in benchmarks and times one EFFECT_RENDER call per iteration. The
 * picture functions depend only on their arguments, so runs are comparable. RenderLoop loads the
 * module, fills one EffectRecord that all iterations share, and restores the input pixels before
 * each call.
 */
#include "bench_support.h"

#include <cmath>
#include <cstring>

namespace bench {

std::vector<uint32_t> TestPicture(int32_t rows, int32_t columns) {
  std::vector<uint32_t> pixels(size_t(rows) * size_t(columns));
  uint32_t x = 12345;
  for (uint32_t& p : pixels) {
    x = x * 1664525u + 1013904223u;  // fixed sequence: the same picture every run
    p = x;
  }
  return pixels;
}

std::vector<uint32_t> SmoothPicture(int32_t rows, int32_t columns) {
  std::vector<uint32_t> pixels(size_t(rows) * size_t(columns));
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < columns; ++x) {
      // The sine maps to 0 to 255, so no channel spills into its neighbour; the pixel at 0, 0 is
      // 0xFF7F7F7F.
      const auto wave = [](double v) { return uint32_t(127.5 + 127.5 * std::sin(v)); };
      pixels[size_t(y) * columns + x] =
          0xFF000000u | wave(x * 0.011) << 16 | wave(y * 0.017) << 8 | wave((x + y) * 0.007);
    }
  return pixels;
}

HGLOBAL ConstantBlock(const std::vector<int32_t>& values) {
  // Two header words, then five per track: {40} gives 0, 1, 2, 0, 40, 1000, 40, which is 28 bytes.
  std::vector<uint32_t> words = {0, static_cast<uint32_t>(values.size())};
  for (int32_t v : values) {
    words.insert(words.end(), {2u, 0u, static_cast<uint32_t>(v), 1000u, static_cast<uint32_t>(v)});
  }
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, words.size() * 4);
  std::memcpy(GlobalLock(block), words.data(), words.size() * 4);
  GlobalUnlock(block);
  return block;
}

void RenderLoop(benchmark::State& state, const std::string& plugin, int32_t index, HGLOBAL hParams,
                uint32_t renderFlags, int32_t frame, const std::vector<uint32_t>* picture) {
  const std::string path = std::string(ZEMLO_BIN_DIR "/") + plugin + ".vfx";
  HMODULE module = LoadLibraryA(path.c_str());
  auto entry = reinterpret_cast<EntryPointProc>(GetProcAddress(module, "ENTRYPOINT"));
  if (!entry) {
    state.SkipWithError(("cannot load " + path).c_str());
    return;
  }
  // A given picture must hold kRows * kColumns pixels, because the record states that size
  // whatever the vector's length.
  const std::vector<uint32_t> source = picture ? *picture : TestPicture();
  std::vector<uint32_t> pixels = source, second = TestPicture(), dest(source.size());
  static const char kNoHost[] = "/nonexistent/";
  EffectRecord record{};
  record.hParams = hParams;
  record.rows = IntWord(kRows);
  record.columns = IntWord(kColumns);
  record.frame = IntWord(frame);
  record.frameCount = IntWord(10);
  record.channelCount = IntWord(2);
  record.hostDir = PtrWord(kNoHost);
  for (auto _ : state) {
    // The restoring copy is kept out of the measured time; without it an in-place effect would
    // process its own previous output.
    state.PauseTiming();
    pixels = source;  // every render starts from the same picture
    state.ResumeTiming();
    record.pixels = PtrWord(pixels.data());
    record.outputChannelPixels = PtrWord(second.data());
    record.destPixels = PtrWord(dest.data());
    record.renderFlags = renderFlags;
    entry(index, EFFECT_RENDER, &record);
    benchmark::DoNotOptimize(pixels.data());
    benchmark::DoNotOptimize(dest.data());
  }
  // Counts one frame of 8,294,400 bytes per iteration, as the memcpy benchmark does, so the two
  // rates compare directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * kRows * kColumns * 4);
  FreeLibrary(module);
}

}  // namespace bench
