// SubTitles (titles effect 3): a two-line title with a drop shadow on a full-HD frame at Size 30,
// and the platform calls its time goes to: filling the 4x bitmap, drawing the glyphs and reading
// the bits back (the rest of a pass is the compositing).
#include <bit>
#include <cstring>

#include "bench_support.h"

namespace {

constexpr char kText[] = "ZEMLO Titles\nSubTitles 12:05";

// Constant float tracks (the last an integer), then the style as ZEMLO's dialog writes it.
HGLOBAL SubTitleBlock() {
  const float values[5] = {0.0f, -20.0f, 0.4f, -0.4f, 30.0f};
  std::vector<uint32_t> words = {0, 6};
  for (float v : values)
    words.insert(words.end(),
                 {2u, 0u, std::bit_cast<uint32_t>(v), 1000u, std::bit_cast<uint32_t>(v)});
  words.insert(words.end(), {2u, 0u, 160u, 1000u, 160u});
  std::vector<unsigned char> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  LOGFONTA font{};
  std::memcpy(font.lfFaceName, "Arial", 6);
  const int32_t justify = 1;
  const uint32_t colour = 0x00FFFFFF;
  bytes.push_back(0);  // the dialog's own string
  const auto put = [&](const void* p, size_t n) {
    bytes.insert(bytes.end(), static_cast<const unsigned char*>(p),
                 static_cast<const unsigned char*>(p) + n);
  };
  put(&font, sizeof font);
  put(&justify, 4);
  put(&colour, 4);
  put(kText, sizeof kText);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  return block;
}

void BM_SubTitles(benchmark::State& state) {
  bench::RenderLoop(state, "titles", 3, SubTitleBlock());
}
BENCHMARK(BM_SubTitles)->Unit(benchmark::kMillisecond);

void BM_SubTitlesFields(benchmark::State& state) {
  bench::RenderLoop(state, "titles", 3, SubTitleBlock(), EFFECT_FLAG_FIELDS);
}
BENCHMARK(BM_SubTitlesFields)->Unit(benchmark::kMillisecond);

// The context a pass draws in: the 4x bitmap and the font of Size 30 at 1080 rows.
struct Pass {
  HBITMAP bitmap = CreateBitmap(4 * bench::kColumns, 4 * bench::kRows, 1, 1, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font;
  HGDIOBJ oldBitmap, oldFont;
  RECT whole{0, 0, 4 * bench::kColumns, 4 * bench::kRows};
  std::vector<unsigned char> bits;
  Pass() {
    LOGFONTA lf{};
    lf.lfHeight = -1295;
    std::memcpy(lf.lfFaceName, "Arial", 6);
    font = CreateFontIndirectA(&lf);
    oldBitmap = SelectObject(dc, bitmap);
    oldFont = SelectObject(dc, font);
    BITMAP info{};
    GetObjectA(bitmap, sizeof info, &info);
    bits.resize(size_t(info.bmWidthBytes) * size_t(info.bmHeight));
    FillRect(dc, &whole, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Pass() {
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(font);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
};

void BM_SubTitlesBitmapFill(benchmark::State& state) {
  Pass pass;
  const auto white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  for (auto _ : state) FillRect(pass.dc, &pass.whole, white);
}
BENCHMARK(BM_SubTitlesBitmapFill)->Unit(benchmark::kMillisecond);

void BM_SubTitlesGlyphs(benchmark::State& state) {
  Pass pass;
  for (auto _ : state) {
    RECT rect{400, 2000, 400, 2000};
    DrawTextA(pass.dc, kText, -1, &rect, DT_CENTER | DT_NOPREFIX | DT_NOCLIP | DT_CALCRECT);
    DrawTextA(pass.dc, kText, -1, &rect, DT_CENTER | DT_NOPREFIX | DT_NOCLIP);
  }
}
BENCHMARK(BM_SubTitlesGlyphs)->Unit(benchmark::kMillisecond);

void BM_SubTitlesReadBack(benchmark::State& state) {
  Pass pass;
  for (auto _ : state) {
    GetBitmapBits(pass.bitmap, LONG(pass.bits.size()), pass.bits.data());
    benchmark::DoNotOptimize(pass.bits.data());
  }
}
BENCHMARK(BM_SubTitlesReadBack)->Unit(benchmark::kMillisecond);

}  // namespace
