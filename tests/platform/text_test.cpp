// The text drawing the platform supplies: 1-bit bitmaps, drawing contexts, fonts chosen by
// fontconfig and text drawn by FreeType, called as a plug-in calls them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform.h"

namespace {

LOGFONTA Font(const char* face, LONG height, LONG weight = 0, BYTE italic = 0) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  std::memcpy(lf.lfFaceName, face, std::min<size_t>(std::strlen(face) + 1, LF_FACESIZE));
  return lf;
}

// A memory context with a white bitmap and a font selected; everything goes when it does.
struct Canvas {
  Canvas(int32_t width, int32_t height, const LOGFONTA& lf)
      : bitmap(CreateBitmap(width, height, 1, 1, nullptr)),
        dc(CreateCompatibleDC(nullptr)),
        font(CreateFontIndirectA(&lf)) {
    oldBitmap = SelectObject(dc, bitmap);
    oldFont = SelectObject(dc, font);
    RECT all;
    SetRect(&all, 0, 0, width, height);
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() {
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(font);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  std::vector<unsigned char> Bits() const {
    BITMAP info{};
    GetObjectA(bitmap, sizeof info, &info);
    std::vector<unsigned char> bits(size_t(info.bmWidthBytes) * size_t(info.bmHeight));
    GetBitmapBits(bitmap, LONG(bits.size()), bits.data());
    return bits;
  }
  SIZE Extent(const std::string& text) const {
    SIZE size{-1, -1};
    EXPECT_TRUE(GetTextExtentPoint32A(dc, text.c_str(), INT(text.size()), &size));
    return size;
  }
  HBITMAP bitmap;
  HDC dc;
  HFONT font;
  HGDIOBJ oldBitmap, oldFont;
};

bool Ink(const std::vector<unsigned char>& bits, int32_t widthBytes, int32_t x, int32_t y) {
  return !(bits[size_t(y) * size_t(widthBytes) + size_t(x / 8)] & (0x80 >> (x % 8)));
}

// The columns from the first to the last with ink (0 bits), or {-1, -1}.
std::pair<int32_t, int32_t> InkColumns(const std::vector<unsigned char>& bits, int32_t width,
                                       int32_t height) {
  const int32_t widthBytes = (width + 15) / 16 * 2;
  std::pair<int32_t, int32_t> span{-1, -1};
  for (int32_t x = 0; x < width; ++x)
    for (int32_t y = 0; y < height; ++y)
      if (Ink(bits, widthBytes, x, y)) {
        if (span.first < 0) span.first = x;
        span.second = x;
      }
  return span;
}

uint64_t Fnv(const std::vector<unsigned char>& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

TEST(Bitmaps, ScanlinesArePaddedToWordsAndReadTopFirst) {
  struct Case {
    INT width, height;
    LONG widthBytes;
  } cases[] = {{1, 3, 2}, {16, 2, 2}, {17, 2, 4}, {33, 1, 6}, {0, 0, 2}, {0, 5, 2}};
  for (const Case& c : cases) {
    HBITMAP bm = CreateBitmap(c.width, c.height, 1, 1, nullptr);
    ASSERT_NE(bm, nullptr) << c.width << "x" << c.height;
    BITMAP info;
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_EQ(GetObjectA(bm, sizeof info, &info), INT(sizeof info));
    const LONG width = c.width ? c.width : 1, height = c.width && c.height ? c.height : 1;
    EXPECT_EQ(info.bmType, 0);
    EXPECT_EQ(info.bmWidth, width);
    EXPECT_EQ(info.bmHeight, height);
    EXPECT_EQ(info.bmWidthBytes, c.widthBytes) << c.width;
    EXPECT_EQ(info.bmPlanes, 1);
    EXPECT_EQ(info.bmBitsPixel, 1);
    EXPECT_EQ(info.bmBits, nullptr);
    EXPECT_TRUE(DeleteObject(bm));
  }
  // The initial bits, scanline after scanline from the top, come back as they went in.
  const unsigned char rows[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  HBITMAP bm = CreateBitmap(9, 3, 1, 1, rows);
  unsigned char back[8];
  std::memset(back, 0xEE, sizeof back);
  EXPECT_EQ(GetBitmapBits(bm, sizeof back, back), 6);
  EXPECT_EQ(std::memcmp(back, rows, 6), 0);
  EXPECT_EQ(back[6], 0xEE);
  EXPECT_EQ(GetBitmapBits(bm, 3, back), 3);  // a short buffer takes what fits
  EXPECT_EQ(GetObjectA(bm, 0, nullptr), INT(sizeof(BITMAP)));
  BITMAP small;
  EXPECT_EQ(GetObjectA(bm, sizeof small - 1, &small), 0);
  DeleteObject(bm);

  for (auto [w, h, planes, bpp] : {std::tuple{-1, 4, 1u, 1u},
                                   {4, -1, 1u, 1u},
                                   {4, 4, 2u, 1u},
                                   {4, 4, 1u, 24u},
                                   {1 << 30, 1 << 30, 1u, 1u}})
    EXPECT_EQ(CreateBitmap(w, h, planes, bpp, nullptr), nullptr) << w << "x" << h;
}

TEST(Bitmaps, FillRectSetsOrClearsExactlyTheRectangleInsideTheBitmap) {
  HBITMAP bm = CreateBitmap(20, 3, 1, 1, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bm);
  const auto white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  const auto black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  RECT r;
  SetRect(&r, 3, 1, 13, 2);
  EXPECT_EQ(r.left, 3);
  EXPECT_EQ(r.bottom, 2);
  EXPECT_EQ(FillRect(dc, &r, white), 1);
  SetRect(&r, -5, 2, 100, 9);  // clipped to the bitmap
  FillRect(dc, &r, white);
  SetRect(&r, 7, 0, 9, 3);
  FillRect(dc, &r, black);
  SetRect(&r, 9, 1, 2, 3);  // empty
  FillRect(dc, &r, black);
  unsigned char bits[12];
  ASSERT_EQ(GetBitmapBits(bm, sizeof bits, bits), 12);
  const unsigned char want[12] = {0x00, 0x00, 0x00, 0x00,   // row 0: untouched (zeros)
                                  0x1E, 0x78, 0x00, 0x00,   // row 1: columns 3-12, less 7-8
                                  0xFE, 0x7F, 0xF0, 0x00};  // row 2: 0-19, less 7-8
  EXPECT_EQ(std::vector<unsigned char>(bits, bits + 12),
            std::vector<unsigned char>(want, want + 12));
  EXPECT_EQ(FillRect(dc, nullptr, white), 0);
  EXPECT_EQ(GetStockObject(1), nullptr);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bm);
}

TEST(Bitmaps, ObjectsLiveUntilDeletedAndSelectedOnesStay) {
  const size_t baseline = PlatformLiveGdiObjects();
  HBITMAP bm = CreateBitmap(8, 8, 1, 1, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  const LOGFONTA lf = Font("Arial", -12);
  HFONT font = CreateFontIndirectA(&lf);
  EXPECT_EQ(PlatformLiveGdiObjects(), baseline + 3);

  HGDIOBJ first = SelectObject(dc, bm);
  EXPECT_NE(first, nullptr);  // the context's own 1 x 1 bitmap
  BITMAP info{};
  GetObjectA(first, sizeof info, &info);
  EXPECT_EQ(info.bmWidth, 1);
  EXPECT_EQ(SelectObject(dc, bm), bm);  // selecting it again answers it
  HDC other = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(other, bm), nullptr);  // one context at a time
  DeleteDC(other);
  EXPECT_FALSE(DeleteObject(bm));  // still selected
  HGDIOBJ firstFont = SelectObject(dc, font);
  EXPECT_NE(firstFont, nullptr);
  LOGFONTA back{};
  EXPECT_EQ(GetObjectA(font, sizeof back, &back), 60);
  EXPECT_EQ(std::memcmp(&back, &lf, sizeof lf), 0);
  EXPECT_FALSE(DeleteObject(font));
  EXPECT_EQ(SelectObject(dc, firstFont), font);
  EXPECT_EQ(SelectObject(dc, first), bm);
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_TRUE(DeleteObject(bm));
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));  // stock objects are never deleted
  EXPECT_NE(GetStockObject(WHITE_BRUSH), nullptr);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(PlatformLiveGdiObjects(), baseline);
  // Stale handles find nothing.
  EXPECT_FALSE(DeleteObject(bm));
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_EQ(GetObjectA(bm, sizeof info, &info), 0);
  EXPECT_EQ(SetTextColor(dc, 0), CLR_INVALID);
  EXPECT_EQ(SelectObject(dc, font), nullptr);

  // The failure control: after one creation, the next two fail.
  PlatformFailGdiObjects(1, 2);
  HDC made = CreateCompatibleDC(nullptr);
  EXPECT_NE(made, nullptr);
  EXPECT_EQ(CreateBitmap(4, 4, 1, 1, nullptr), nullptr);
  EXPECT_EQ(CreateFontIndirectA(&lf), nullptr);
  HBITMAP again = CreateBitmap(4, 4, 1, 1, nullptr);
  EXPECT_NE(again, nullptr);
  DeleteObject(again);
  DeleteDC(made);
  PlatformFailGdiObjects(0, 0);
}

// Liberation Sans stands in for Arial with Arial's metrics: 2048 units to the em, ascent 1854,
// descent 434, advances A 1366, V 1366, W 1933, space 569; bold A 1479.
TEST(Fonts, ArialResolvesToArialsMetricsAndExtentsAddAdvances) {
  struct Case {
    const char* face;
    LONG height, weight;
    std::string text;
    LONG cx, cy;
  } cases[] = {
      {"Arial", -2048, 0, "A", 1366, 2288},
      {"arial", -2048, FW_NORMAL, "W", 1933, 2288},
      {"Arial", -2048, 0, "AV", 2732, 2288},  // no kerning
      {"Arial", -2048, 0, "A W", 3868, 2288},
      {"Arial", -2048, FW_BOLD, "A", 1479, 2288},
      {"Arial", -2048, 0, "", 0, 2288},
      {"Arial", -100, 0, "", 0, 112},  // 90.5 up and 21.2 down, each rounded
      {"Arial", 112, 0, "", 0, 112},   // a cell height of 112: 100 pixels to the em
  };
  for (const Case& c : cases) {
    Canvas canvas(8, 8, Font(c.face, c.height, c.weight));
    const SIZE size = canvas.Extent(c.text);
    EXPECT_EQ(size.cx, c.cx) << c.face << " " << c.height << " '" << c.text << "'";
    EXPECT_EQ(size.cy, c.cy) << c.face << " " << c.height << " '" << c.text << "'";
  }
  // Cell height 112 is the same size as character height 100.
  Canvas cell(8, 8, Font("Arial", 112)), character(8, 8, Font("Arial", -100));
  EXPECT_EQ(cell.Extent("Hamburgefonts").cx, character.Extent("Hamburgefonts").cx);
  // An unknown name falls back to the default sans face.
  Canvas unknown(8, 8, Font("No Such Face Here", -40)), fallback(8, 8, Font("sans-serif", -40));
  EXPECT_EQ(unknown.Extent("Hamburgefonts").cx, fallback.Extent("Hamburgefonts").cx);
  EXPECT_NE(unknown.Extent("Hamburgefonts").cx, character.Extent("Hamburgefonts").cx * 40 / 100);
  // A face name that fills its 32 bytes without a NUL is read up to there.
  LOGFONTA full = Font("Arial", -2048);
  std::memset(full.lfFaceName, 'x', LF_FACESIZE);
  Canvas unterminated(8, 8, full);
  EXPECT_GT(unterminated.Extent("A").cx, 0);
  // Bytes of code page 1252: 0x80 is the euro sign, which Liberation Sans has (1139 units).
  Canvas euro(8, 8, Font("Arial", -2048));
  EXPECT_EQ(euro.Extent("\x80").cx, 1139);

  SIZE size;
  EXPECT_FALSE(GetTextExtentPoint32A(euro.dc, "A", -1, &size));
  EXPECT_FALSE(GetTextExtentPoint32A(nullptr, "A", 1, &size));
}

TEST(DrawText, CalcRectFitsTheLinesWithoutDrawing) {
  Canvas canvas(64, 64, Font("Arial", -20));
  const LONG cy = canvas.Extent("").cy;
  const LONG wide = canvas.Extent("Wide line").cx;
  struct Case {
    std::string text;
    UINT format;
    LONG right, lines;
  } cases[] = {
      {"ab", 0, canvas.Extent("ab").cx, 1},
      {"Wide line\r\nab", DT_CENTER, wide, 2},
      {"ab\nWide line\rc", DT_RIGHT, wide, 3},  // "\n" and a lone "\r" break too
      {"", 0, 0, 1},
      {"ab\n", 0, canvas.Extent("ab").cx, 2},
  };
  const std::vector<unsigned char> before = canvas.Bits();
  for (const Case& c : cases) {
    RECT r{5, 7, 6, 8};
    EXPECT_EQ(DrawTextA(canvas.dc, c.text.c_str(), -1, &r, c.format | DT_CALCRECT | DT_NOPREFIX),
              cy * c.lines)
        << c.text;
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.top, 7);
    EXPECT_EQ(r.right, 5 + c.right) << c.text;
    EXPECT_EQ(r.bottom, 7 + cy * c.lines) << c.text;
  }
  RECT r{0, 0, 10, 10};
  EXPECT_EQ(DrawTextA(canvas.dc, "ab\ncd", 2, &r, DT_CALCRECT), cy);  // the count bounds the text
  EXPECT_EQ(canvas.Bits(), before);
  EXPECT_EQ(DrawTextA(canvas.dc, nullptr, -1, &r, 0), 0);
  EXPECT_EQ(DrawTextA(canvas.dc, "a", -1, nullptr, 0), 0);
}

TEST(DrawText, LinesAlignInTheRectangleAndClipUnlessNoClip) {
  constexpr int32_t kWidth = 400, kHeight = 60;
  const LOGFONTA lf = Font("Arial", -40);
  int32_t cx = 0;
  std::pair<int32_t, int32_t> spans[3];
  const UINT formats[3] = {DT_LEFT, DT_CENTER, DT_RIGHT};
  for (int i = 0; i < 3; ++i) {
    Canvas canvas(kWidth, kHeight, lf);
    cx = canvas.Extent("Im").cx;
    RECT r{10, 5, 310, 55};
    SetTextColor(canvas.dc, 0);
    EXPECT_EQ(DrawTextA(canvas.dc, "Im", -1, &r, formats[i] | DT_NOPREFIX | DT_NOCLIP),
              canvas.Extent("").cy);
    spans[i] = InkColumns(canvas.Bits(), kWidth, kHeight);
    ASSERT_GE(spans[i].first, 0) << "nothing drawn with format " << formats[i];
  }
  EXPECT_EQ(spans[1].first - spans[0].first, (300 - cx) / 2);
  EXPECT_EQ(spans[2].first - spans[0].first, 300 - cx);
  EXPECT_EQ(spans[2].second - spans[0].second, 300 - cx);
  EXPECT_LT(spans[0].first, 10 + 8);  // "I" starts near the left edge

  // A rectangle narrower than the text clips it; DT_NOCLIP draws it whole.
  for (UINT clip : {0u, DT_NOCLIP}) {
    Canvas canvas(kWidth, kHeight, lf);
    RECT r{10, 5, 25, 55};
    DrawTextA(canvas.dc, "Im", -1, &r, clip);
    const auto span = InkColumns(canvas.Bits(), kWidth, kHeight);
    if (clip) {
      EXPECT_EQ(span.second, spans[0].second);
    } else {
      EXPECT_EQ(span.first, spans[0].first);
      EXPECT_EQ(span.second, 24);
    }
  }
}

// The same text, font and size give the same bits every time and in every leg: the checksum pins
// the drawing of Liberation Sans by this FreeType.
TEST(DrawText, TheSameTextGivesTheSameBitsInEveryLeg) {
  const LOGFONTA lf = Font("Arial", -48);
  std::vector<unsigned char> first;
  for (int run = 0; run < 2; ++run) {
    Canvas canvas(320, 120, lf);
    RECT r{4, 2, 316, 118};
    DrawTextA(canvas.dc, "Titles &&\r\nZemlo \xE9t\xE9", -1, &r, DT_CENTER | DT_NOPREFIX);
    if (run == 0)
      first = canvas.Bits();
    else
      EXPECT_EQ(canvas.Bits(), first);
  }
  size_t ink = 0;
  for (unsigned char b : first) ink += size_t(__builtin_popcount(0xFFu & ~b));
  EXPECT_GT(ink, 1000u);
  EXPECT_EQ(Fnv(first), 13711153379619806780ull) << "ink " << ink;
}

TEST(DrawText, UnderlineAndStrikeOutRunAcrossTheLine) {
  constexpr int32_t kWidth = 200, kHeight = 60;
  for (int which = 0; which < 2; ++which) {
    LOGFONTA lf = Font("Arial", -40);
    (which == 0 ? lf.lfUnderline : lf.lfStrikeOut) = 1;
    Canvas canvas(kWidth, kHeight, lf);
    const SIZE size = canvas.Extent("i i");
    RECT r{20, 5, 180, 55};
    DrawTextA(canvas.dc, "i i", -1, &r, DT_NOPREFIX);
    const std::vector<unsigned char> bits = canvas.Bits();
    // Some row is ink from the line's left to its right, the blank between the letters included.
    bool found = false;
    for (int32_t y = 5; y < 5 + size.cy && !found; ++y) {
      bool full = true;
      for (int32_t x = 20; x < 20 + size.cx; ++x) full = full && Ink(bits, 26, x, y);
      found = full && !Ink(bits, 26, 20 + size.cx, y) && !Ink(bits, 26, 19, y);
    }
    EXPECT_TRUE(found) << (which == 0 ? "underline" : "strike-out");
  }
}

}  // namespace
