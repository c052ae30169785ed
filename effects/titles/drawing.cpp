// One pass of a title: the text drawn black on white into a 1-bit bitmap four times the frame's
// width and height, its bits read back, and each output pixel given the pass's colour with an
// alpha that follows how many of its 4 x 4 subsamples the text covers.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "titles.h"

namespace titles {

namespace {

constexpr double kHundredth = 0.01f;  // the 32-bit float, not the decimal
constexpr int32_t kMaxSide = INT32_MAX / 4;

int32_t Trunc(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

INT ToInt(int64_t v) { return static_cast<INT>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The 1 bits of a byte's high nibble (the even pixel) in the low byte, of its low nibble (the odd
// pixel) in the next.
constexpr auto kNibbleBits = [] {
  std::array<uint16_t, 256> counts{};
  for (unsigned b = 0; b < 256; ++b)
    counts[b] = static_cast<uint16_t>(std::popcount(b >> 4) | std::popcount(b & 0xFu) << 8);
  return counts;
}();

// The band of output pixels a drawing may touch.
struct Band {
  int32_t rowTop, rowBottom, colLeft, colRight;
};

// Draws the title at one time into the selected bitmap and returns the fitted text rectangle.
RECT DrawTime(HDC dc, const TitleTime& t, const LOGFONTA& font, UINT format, const char* text,
              int32_t rows, int32_t columns) {
  LOGFONTA lf = font;
  // Negated in 64 bits: a Size far below the range saturates to INT32_MIN.
  lf.lfHeight = ToInt(-int64_t{Trunc(static_cast<double>(rows) * t.size * 4.0 * kHundredth)});
  lf.lfWidth = 0;
  lf.lfOutPrecision = 5;
  HFONT hfont = CreateFontIndirectA(&lf);
  HGDIOBJ previousFont = SelectObject(dc, hfont);

  int64_t wt = 0, ht = 0;
  for (const char* line = text;;) {
    SIZE extent{0, 0};
    GetTextExtentPoint32A(dc, line, LineLength(line), &extent);
    wt = std::max<int64_t>(wt, extent.cx);
    ht += extent.cy;
    line = std::strchr(line, '\n');
    if (!line) break;
    ++line;
  }

  const int32_t xc = Trunc(static_cast<double>(columns) * t.x * 4.0 * kHundredth + 2.0 * columns);
  const int32_t yc = Trunc((static_cast<double>(4 * int64_t{rows}) -
                            static_cast<double>(rows) * t.y * 4.0 * kHundredth) -
                           2.0 * rows);
  const int32_t ax =
      Trunc(t.citX * static_cast<double>(wt) * kHundredth + static_cast<double>(wt) * 0.5);
  const int32_t ay =
      Trunc((1.0 - t.citY) * static_cast<double>(ht) * kHundredth + static_cast<double>(ht) * 0.5);
  RECT whole, rect;
  SetRect(&whole, 0, 0, 4 * columns, 4 * rows);
  const int64_t left = int64_t{xc} - ax, top = int64_t{yc} - ay;
  SetRect(&rect, ToInt(left), ToInt(top), ToInt(left + wt), ToInt(top + ht));

  FillRect(dc, &whole, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetTextColor(dc, 0);
  DrawTextA(dc, text, lstrlenA(text), &rect, format | DT_CALCRECT);
  DrawTextA(dc, text, lstrlenA(text), &rect, format);

  SelectObject(dc, previousFont);
  DeleteObject(hfont);
  return rect;
}

Band BandOf(const RECT& r) {
  return {r.top / 4, static_cast<int32_t>(r.bottom / 4 + 1), r.left / 4,
          static_cast<int32_t>(r.right / 4 + 1)};
}

// n of the 16 subsamples uncovered; the pass's colour with the coverage's alpha, composited over
// an earlier pass where the pixel already has alpha.
inline uint32_t Composite(uint32_t pixel, int32_t n, int32_t alpha, int32_t red, int32_t green,
                          int32_t blue) {
  if (n >= 15) return pixel;
  const int32_t k = 16 * n;
  const int32_t a = static_cast<int32_t>(pixel >> 24);
  int32_t outAlpha, r = red, g = green, b = blue;
  if (k != 0 && a != 0) {
    outAlpha = ((255 - a - k) * (255 - k) + 256 * a) >> 8;
    r = (red * (255 - k)) >> 8;
    g = (green * (255 - k)) >> 8;
    b = (blue * (255 - k)) >> 8;
  } else {
    outAlpha = alpha - k * alpha / 255;
  }
  return static_cast<uint32_t>(outAlpha) << 24 | static_cast<uint32_t>(r) << 16 |
         static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

}  // namespace

int32_t LineLength(const char* text) {
  if (!text) return 0;
  int32_t n = 0;
  while (text[n] && text[n] != '\n' && text[n] != '\r') ++n;
  return n;
}

int32_t DrawTitle(const TitleTime& t2, const TitleTime& t1, int32_t alpha, int32_t justify,
                  const LOGFONTA& font, COLORREF colour, const char* text, int32_t fields,
                  uint32_t* destPixels, uint32_t* pixels, int32_t rows, int32_t columns,
                  TestAbortProc testAbort, ProgressIndicateProc progressIndicate) {
  UINT format = DT_NOPREFIX | DT_NOCLIP;
  if (justify & JUSTIFY_CENTER) format = DT_NOPREFIX | DT_NOCLIP | DT_CENTER;
  if (justify & JUSTIFY_RIGHT) format = DT_NOPREFIX | DT_NOCLIP | DT_RIGHT;
  if (justify & JUSTIFY_LEFT) format = DT_NOPREFIX | DT_NOCLIP;

  // A frame of no pixels, or one whose bitmap's sides leave the 32-bit range, has no bitmap.
  if (!destPixels || rows <= 0 || columns <= 0 || rows > kMaxSide || columns > kMaxSide) return 0;
  HBITMAP bitmap = CreateBitmap(4 * columns, 4 * rows, 1, 1, nullptr);
  if (!bitmap) return 0;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) {
    DeleteObject(bitmap);
    return 0;
  }
  HGDIOBJ previousBitmap = SelectObject(dc, bitmap);
  BITMAP info{};
  GetObjectA(bitmap, sizeof info, &info);
  const size_t scanline = static_cast<size_t>(info.bmWidthBytes);
  const size_t setBytes = scanline * static_cast<size_t>(info.bmHeight);

  // Each set of bits goes into pixels as far as it fits there (the first at its end, the second
  // at its start) and into storage of its own otherwise, so nothing is written past pixels.
  const size_t pixelBytes = static_cast<size_t>(rows) * static_cast<size_t>(columns) * 4;
  auto* scratch = reinterpret_cast<unsigned char*>(pixels);
  const bool firstFits = scratch && setBytes <= pixelBytes;
  const bool secondFits = scratch && 2 * setBytes <= pixelBytes;
  const size_t ownSets = (firstFits ? 0 : 1) + (fields && !secondFits ? 1 : 0);
  std::unique_ptr<unsigned char[]> own;
  if (ownSets) own.reset(new (std::nothrow) unsigned char[ownSets * setBytes]);
  if (ownSets && !own) {
    SelectObject(dc, previousBitmap);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return 0;
  }
  unsigned char* first = firstFits ? scratch + pixelBytes - setBytes : own.get();
  unsigned char* second = !fields      ? nullptr
                          : secondFits ? scratch
                                       : own.get() + (firstFits ? 0 : setBytes);

  const RECT r1 = DrawTime(dc, t1, font, format, text, rows, columns);
  GetBitmapBits(bitmap, static_cast<LONG>(setBytes), first);
  Band band = BandOf(r1);
  if (fields) {
    const RECT r2 = DrawTime(dc, t2, font, format, text, rows, columns);
    GetBitmapBits(bitmap, static_cast<LONG>(setBytes), second);
    const Band b2 = BandOf(r2);
    band = {std::min(band.rowTop, b2.rowTop), std::max(band.rowBottom, b2.rowBottom),
            std::min(band.colLeft, b2.colLeft), std::max(band.colRight, b2.colRight)};
  }
  SelectObject(dc, previousBitmap);
  DeleteDC(dc);
  DeleteObject(bitmap);

  band.rowTop = std::clamp(band.rowTop, 0, rows);
  band.rowBottom = std::clamp(band.rowBottom, 0, rows);
  band.colLeft = std::clamp(band.colLeft, 0, columns - 1);
  band.colLeft -= band.colLeft % 2;
  band.colRight = std::clamp(band.colRight, 0, columns - 1);

  // Alphas beyond the dialog's range act as its nearest end.
  alpha = std::clamp(alpha, 0, 255);
  const int32_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
  int32_t r = 0;
  for (; r < rows; ++r) {
    if (progressIndicate) progressIndicate(r, rows);
    if (testAbort && testAbort()) break;
    if (rows - band.rowBottom > r || r > rows - band.rowTop) continue;
    const unsigned char* set = fields && r % 2 == 0 ? second : first;
    const unsigned char* lines = set + scanline * 4 * static_cast<size_t>(rows - 1 - r);
    uint32_t* row = destPixels + static_cast<size_t>(r) * static_cast<size_t>(columns);
    for (int32_t c = band.colLeft; c < band.colRight; c += 2) {
      const size_t at = static_cast<size_t>(c / 2);
      const unsigned b0 = lines[at], b1 = lines[scanline + at], b2 = lines[2 * scanline + at],
                     b3 = lines[3 * scanline + at];
      if ((b0 & b1 & b2 & b3) == 0xFF) continue;  // no text: both pixels keep their value
      const unsigned counts = kNibbleBits[b0] + kNibbleBits[b1] + kNibbleBits[b2] + kNibbleBits[b3];
      row[c] = Composite(row[c], static_cast<int32_t>(counts & 0xFF), alpha, red, green, blue);
      row[c + 1] =
          Composite(row[c + 1], static_cast<int32_t>(counts >> 8), alpha, red, green, blue);
    }
  }
  if (progressIndicate) progressIndicate(r, rows);
  return 1;
}

}  // namespace titles
