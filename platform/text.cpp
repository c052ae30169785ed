// Drawing contexts, 1-bit bitmaps and fonts: text drawn by FreeType's monochrome rasteriser into
// bitmaps whose bits can be read back. Faces are chosen by fontconfig.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_SIZES_H
#include FT_BITMAP_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "platform.h"

// GetObjectA copies a LOGFONTA out as raw bytes, so its size is part of the interface: 5 x 4 bytes
// of LONG, 8 of BYTE and 32 of name make 60.
static_assert(sizeof(LOGFONTA) == 60);
static_assert(sizeof(RECT) == 16 && sizeof(SIZE) == 8);

namespace {

// Staying below 2^31 also lets GetBitmapBits return any byte count as a LONG.
constexpr int64_t kMaxBitmapBytes = int64_t{1} << 30;
constexpr int32_t kMaxPixelsPerEm = 0xFFFF;  // FreeType's limit
// Used for a font whose lfHeight is 0 and for the stock font.
constexpr int32_t kDefaultCellHeight = 16;
// A glyph whose whole bitmap is at most this large is rendered once per size and kept.
constexpr int64_t kMaxCachedGlyphBytes = int64_t{1} << 22;
// A limit for all sizes together; DrawGlyph empties every glyph cache when a new glyph would pass
// it.
constexpr int64_t kMaxGlyphCacheBytes = int64_t{1} << 26;

// Windows code page 1252 to Unicode; the five unassigned bytes keep their own value.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only 0x80 to 0x9F need the table; the other bytes equal their code points.
uint32_t Unicode(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte;
}

// Three bytes are enough, as no code point here exceeds 0xFFFF. Byte 0x80 becomes U+20AC and comes
// out as E2 82 AC.
std::string Utf8(std::string_view ansi) {
  std::string out;
  for (unsigned char byte : ansi) {
    const uint32_t u = Unicode(byte);
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }
// Saturates instead of wrapping, so a very long text reports the largest LONG.
LONG ToLong(int64_t v) { return static_cast<LONG>(Clamp64(v, INT32_MIN, INT32_MAX)); }
// C++ division truncates towards zero; this rounds down. For -7 and 2 the quotient -3 is corrected
// to -4.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
// Font units scaled to pixels, rounded half up.
int64_t Scale(int64_t units, int64_t ppem, int64_t unitsPerEm) {
  // With 1500 units, 16 pixels and 2048 units per em, this is 50048 / 4096, giving 12 for an exact
  // 11.72.
  return FloorDiv(2 * units * ppem + unitsPerEm, 2 * unitsPerEm);
}

// One glyph as 1-bit rows, MSB first: its top-left pixel relative to the pen on the baseline.
struct GlyphBits {
  int32_t left = 0, top = 0;  // top: pixels above the baseline
  // Rows are padded to whole bytes here, not to the 16-bit words of a Bitmap.
  int32_t width = 0, rows = 0, pitch = 0;
  std::vector<unsigned char> bits;
};

// A face at one size: its metrics in pixels and what has been measured and drawn with it.
struct SizedFace {
  // Borrowed from State::faces, where opened faces stay; several sizes can share one.
  FT_Face face = nullptr;
  FT_Size size = nullptr;
  int32_t ppem = 0;
  int32_t ascent = 0, descent = 0;
  int32_t underlinePos = 0, underlineThickness = 1;  // pos: pixels below the baseline
  int32_t strikePos = 0, strikeThickness = 1;        // pos: pixels above the baseline
  // Set even when the glyph fails to load; its advance then stays 0 and it is not tried again.
  bool measured[256] = {};
  int32_t advance[256] = {};
  FT_UInt glyph[256] = {};
  std::unique_ptr<GlyphBits> cached[256];
  ~SizedFace() {
    if (size) FT_Done_Size(size);
  }
};

struct Bitmap {
  int32_t width = 0, height = 0, widthBytes = 0;
  std::unique_ptr<unsigned char[]> bits;
  // The context holding the bitmap, null when there is none. While set, DeleteObject refuses the
  // bitmap and so does selection into another context. Stock bitmaps leave it null.
  HDC selectedIn = nullptr;
};

struct Font {
  LOGFONTA logfont{};
  // Shared with State::sizes. Holding it here is what keeps the size from being evicted there.
  std::shared_ptr<SizedFace> sized;  // chosen when first used
  HDC selectedIn = nullptr;
};

struct Brush {
  bool white = true;
};

// Holds handles, not pointers, so each drawing call looks the bitmap and font up again.
struct Dc {
  HGDIOBJ bitmap = nullptr;
  HGDIOBJ font = nullptr;
  COLORREF textColour = 0;
};

using Object = std::variant<Bitmap, Font, Brush, Dc>;

struct State {
  std::mutex mutex;
  // Starts far above the fixed stock handles, so the two ranges cannot meet.
  uintptr_t nextHandle = 0x40000;
  std::map<uintptr_t, Object> objects;
  std::map<uintptr_t, Object> stock;
  uint32_t failSkip = 0, failCount = 0;
  FT_Library library = nullptr;
  bool fontconfigReady = false;
  // Face files by (name, weight, italic), open faces by (file, index), sizes by (face, ppem).
  std::map<std::tuple<std::string, int32_t, bool>, std::pair<std::string, int>> matches;
  std::map<std::pair<std::string, int>, FT_Face> faces;
  std::map<std::pair<FT_Face, int32_t>, std::shared_ptr<SizedFace>> sizes;
  // The total size of the bits in all glyph caches. It has to change with each glyph stored or
  // dropped, or the cache limit stops meaning anything.
  int64_t cachedGlyphBytes = 0;
};

// Never destroyed: a host may exit with plug-ins loaded.
State& state() {
  static State& s = *new State;
  return s;
}

uintptr_t Key(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }

// Returns null both for an unknown handle and for an object of another kind, which lets callers
// probe for a type. The pointer holds until that object is erased, since map nodes do not move.
template <class T>
T* Find(State& s, const void* handle) {
  for (auto* objects : {&s.objects, &s.stock}) {
    auto it = objects->find(Key(handle));
    if (it != objects->end()) return std::get_if<T>(&it->second);
  }
  return nullptr;
}

bool IsStock(State& s, const void* handle) { return s.stock.count(Key(handle)) != 0; }

// Each call uses up one count, so a creating function must ask exactly once. Skip 1 and count 2
// give false, true, true, then false.
bool CreationFails(State& s) {
  if (s.failSkip > 0) {
    --s.failSkip;
    return false;
  }
  if (s.failCount > 0) {
    --s.failCount;
    return true;
  }
  return false;
}

void* Add(State& s, Object object) {
  s.nextHandle += 16;
  s.objects.emplace(s.nextHandle, std::move(object));
  return reinterpret_cast<void*>(s.nextHandle);
}

std::unique_ptr<unsigned char[]> BitmapBits(int32_t widthBytes, int32_t height) {
  const size_t bytes = size_t(widthBytes) * size_t(height);
  // The trailing parentheses zero the memory, so a new bitmap starts black. Exhausted memory gives
  // null, not an exception.
  return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[bytes]());
}

// A width of 1 gives 2 bytes and 17 gives 4. The sum is done in 64 bits because adding 15 to a
// width near INT32_MAX would overflow.
int32_t WidthBytes(int32_t width) { return int32_t((int64_t{width} + 15) / 16 * 2); }

// Stock objects are made once, on first use, under fixed handles.
constexpr uintptr_t kStockBrushes = 0x100, kStockBitmap = 0x200, kStockFont = 0x210;

void EnsureStock(State& s) {
  // A non-empty map marks the work as done. Functions that hand out stock handles call this first,
  // so those handles resolve.
  if (!s.stock.empty()) return;
  s.stock.emplace(kStockBrushes + WHITE_BRUSH, Brush{true});
  s.stock.emplace(kStockBrushes + BLACK_BRUSH, Brush{false});
  Bitmap one;
  one.width = one.height = 1;
  one.widthBytes = 2;
  one.bits = BitmapBits(2, 1);
  s.stock.emplace(kStockBitmap, std::move(one));
  Font system;
  system.logfont.lfHeight = kDefaultCellHeight;
  s.stock.emplace(kStockFont, std::move(system));
}

// --- Faces.

bool EnsureLibraries(State& s) {
  // A failed start leaves the pointer null, so the next font request tries again.
  if (!s.library && FT_Init_FreeType(&s.library) != 0) s.library = nullptr;
  if (!s.fontconfigReady) {
    s.fontconfigReady = FcInit() != 0;
    // fontconfig keeps memory that only FcFini gives back; no pattern outlives a call here.
    if (s.fontconfigReady) std::atexit(FcFini);
  }
  return s.library && s.fontconfigReady;
}

// The file fontconfig chooses for a face name, weight and slant; an unknown name gets its
// default sans face.
bool MatchFace(State& s, const LOGFONTA& lf, std::pair<std::string, int>* match) {
  // A name may fill all 32 characters without a NUL, hence the bounded length.
  const std::string name(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
  // The weight is normalised before it enters the key, so 0 and 400 share one cache entry.
  const int32_t weight = lf.lfWeight <= 0 ? FW_NORMAL : std::min<int32_t>(lf.lfWeight, 1000);
  const auto key = std::make_tuple(name, weight, lf.lfItalic != 0);
  if (auto it = s.matches.find(key); it != s.matches.end()) {
    *match = it->second;
    return true;
  }
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  const std::string family = Utf8(name);
  if (!family.empty())
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Both substitutions have to come before FcFontMatch: the first applies the user's
  // configuration, the second fills in what the pattern still lacks.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!found) return false;
  // This string belongs to `found`, so it is copied into *match before that pattern is destroyed.
  FcChar8* file = nullptr;
  int index = 0;
  const bool ok = FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file;
  if (ok) {
    FcPatternGetInteger(found, FC_INDEX, 0, &index);
    *match = {reinterpret_cast<const char*>(file), index};
  }
  FcPatternDestroy(found);
  if (!ok) return false;
  // Dropping the whole cache costs only new fontconfig lookups; open faces and sizes are kept
  // apart from it.
  if (s.matches.size() > 256) s.matches.clear();
  s.matches.emplace(key, *match);
  return true;
}

FT_Face OpenFace(State& s, const std::pair<std::string, int>& file) {
  if (auto it = s.faces.find(file); it != s.faces.end()) return it->second;
  FT_Face face = nullptr;
  if (FT_New_Face(s.library, file.first.c_str(), file.second, &face) != 0) return nullptr;
  // Drawing needs outlines, and every scaling divides by units_per_EM, so a face without either is
  // refused.
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  // Measure looks glyphs up by Unicode code point, which needs this character map active.
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  s.faces.emplace(file, face);
  return face;
}

// The ascent and descent in font units: the Windows metrics of the OS/2 table where there are
// some, else the horizontal header's.
void DesignMetrics(FT_Face face, int64_t* ascent, int64_t* descent) {
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // FreeType marks an absent OS/2 table with version 0xFFFF.
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    *ascent = os2->usWinAscent;
    *descent = os2->usWinDescent;
  } else {
    *ascent = face->ascender;
    *descent = -int64_t{face->descender};
  }
  // The sum must be positive because SizeFace divides by it; a face with unusable metrics counts
  // as one em high with no descent.
  if (*ascent + *descent <= 0) {
    *ascent = face->units_per_EM;
    *descent = 0;
  }
}

// Drops the rendered glyphs but keeps the measurements. Cached glyphs must be dropped through here
// so that the byte total follows. A second call on the same size changes nothing.
void ReleaseSize(State& s, SizedFace& sized) {
  for (auto& glyph : sized.cached)
    if (glyph) s.cachedGlyphBytes -= int64_t(glyph->bits.size()), glyph.reset();
}

std::shared_ptr<SizedFace> SizeFace(State& s, const LOGFONTA& lf) {
  std::pair<std::string, int> file;
  if (!EnsureLibraries(s) || !MatchFace(s, lf, &file)) return nullptr;
  FT_Face face = OpenFace(s, file);
  if (!face) return nullptr;
  int64_t ascent, descent;
  DesignMetrics(face, &ascent, &descent);
  const int64_t upem = face->units_per_EM;
  int64_t ppem;
  // A negative height is the em size itself. It is widened before the sign change because
  // -INT32_MIN does not fit in 32 bits.
  if (lf.lfHeight < 0) {
    ppem = -int64_t{lf.lfHeight};
  } else {
    const int64_t cell = lf.lfHeight == 0 ? kDefaultCellHeight : lf.lfHeight;
    // Picks the em size whose ascent plus descent fills the cell, rounded to nearest. A cell of 16
    // with 1000 units per em, ascent 900 and descent 300 gives 33200 / 2400, so 13.
    ppem = FloorDiv(2 * cell * upem + ascent + descent, 2 * (ascent + descent));
  }
  const int32_t px = static_cast<int32_t>(Clamp64(ppem, 1, kMaxPixelsPerEm));
  // The key is the final pixel size, so fonts that ask in different ways but arrive at the same
  // face and size share one entry.
  if (auto it = s.sizes.find({face, px}); it != s.sizes.end()) return it->second;

  auto sized = std::make_shared<SizedFace>();
  sized->face = face;
  sized->ppem = px;
  if (FT_New_Size(face, &sized->size) != 0) return nullptr;
  // FT_Set_Pixel_Sizes changes the face's active size. Without this step it would resize one that
  // another font is using.
  FT_Activate_Size(sized->size);
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px)) != 0) {
    FT_Done_Size(sized->size);
    return nullptr;
  }
  sized->ascent = static_cast<int32_t>(Scale(ascent, px, upem));
  sized->descent = static_cast<int32_t>(Scale(descent, px, upem));
  // The font gives a negative position below the baseline, while the field counts downwards, hence
  // the sign change.
  sized->underlinePos = static_cast<int32_t>(Scale(-int64_t{face->underline_position}, px, upem));
  sized->underlineThickness =
      static_cast<int32_t>(std::max<int64_t>(1, Scale(face->underline_thickness, px, upem)));
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // Without usable strikeout data the line goes at a third of the ascent, as thick as the
  // underline.
  const bool strike = os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0;
  sized->strikePos =
      static_cast<int32_t>(strike ? Scale(os2->yStrikeoutPosition, px, upem) : sized->ascent / 3);
  sized->strikeThickness =
      static_cast<int32_t>(strike ? std::max<int64_t>(1, Scale(os2->yStrikeoutSize, px, upem))
                                  : sized->underlineThickness);
  // The sizes in use stay; the others go when there are many.
  if (s.sizes.size() >= 32) {
    for (auto it = s.sizes.begin(); it != s.sizes.end();) {
      // A count of 1 means that only this map holds the size. The new one is not in the map yet,
      // so it cannot be evicted here.
      if (it->second.use_count() != 1) {
        ++it;
        continue;
      }
      // Must come before the erase, or the freed glyphs would stay in the byte total.
      ReleaseSize(s, *it->second);
      it = s.sizes.erase(it);
    }
  }
  s.sizes.emplace(std::make_pair(face, px), sized);
  return sized;
}

// Call this before loading glyphs: sizes share a face, and FreeType loads at whichever size was
// activated last. If no face could be chosen it returns null, and the next use tries again.
SizedFace* FontFace(State& s, Font& font) {
  if (!font.sized) font.sized = SizeFace(s, font.logfont);
  if (!font.sized) return nullptr;
  FT_Activate_Size(font.sized->size);
  return font.sized.get();
}

// Hints for monochrome output, and ignores embedded bitmaps because DrawGlyph works from outlines.
constexpr FT_Int32 kLoadFlags = FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP;

void Measure(SizedFace& f, unsigned char byte) {
  if (f.measured[byte]) return;
  f.measured[byte] = true;
  // A character the face lacks gets index 0, the font's missing-glyph shape.
  f.glyph[byte] = FT_Get_Char_Index(f.face, Unicode(byte));
  // The advance is in 1/64 pixel and is rounded to nearest: 416, or 6.5 pixels, becomes 448 >> 6 =
  // 7.
  if (FT_Load_Glyph(f.face, f.glyph[byte], kLoadFlags) == 0)
    f.advance[byte] = static_cast<int32_t>((f.face->glyph->advance.x + 32) >> 6);
}

// Adds up whole-pixel advances without kerning. It also fills the advance and glyph tables, which
// DrawTextA and DrawGlyph then read without checking, so a line has to be measured before it is
// drawn.
int64_t LineWidth(SizedFace& f, std::string_view line) {
  int64_t width = 0;
  for (unsigned char byte : line) {
    Measure(f, byte);
    width += f.advance[byte];
  }
  return width;
}

// --- Drawing into a bitmap.

struct Clip {
  // Right and bottom are exclusive, and left >= right or top >= bottom means empty. The 64-bit
  // fields leave room for 32-bit rectangle edges plus text widths.
  int64_t left, top, right, bottom;
};

Clip Intersect(const Clip& a, const Clip& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

void FillBits(Bitmap& bm, const Clip& area, bool white) {
  // Clipping to the bitmap here lets callers pass any area, even an empty or reversed one.
  const Clip c = Intersect(area, {0, 0, bm.width, bm.height});
  if (c.left >= c.right || c.top >= c.bottom) return;
  const int64_t firstByte = c.left >> 3, lastByte = (c.right - 1) >> 3;
  // The leftmost pixel is the top bit. Pixels 3 to 12 give the mask 0x1F in byte 0 and 0xF8 in
  // byte 1.
  unsigned char firstMask = static_cast<unsigned char>(0xFF >> (c.left & 7));
  unsigned char lastMask = static_cast<unsigned char>(0xFF << (7 - ((c.right - 1) & 7)));
  // When the run lies within one byte, both limits apply to it: pixels 2 to 4 give 0x3F & 0xF8 =
  // 0x38.
  if (firstByte == lastByte) firstMask = lastMask = firstMask & lastMask;
  const auto apply = [white](unsigned char& byte, unsigned char mask) {
    byte = static_cast<unsigned char>(white ? byte | mask : byte & ~mask);
  };
  for (int64_t y = c.top; y < c.bottom; ++y) {
    unsigned char* row = bm.bits.get() + y * bm.widthBytes;
    apply(row[firstByte], firstMask);
    if (lastByte > firstByte) {
      // Whole bytes between the two ends; the length is 0 when the ends are neighbours.
      std::memset(row + firstByte + 1, white ? 0xFF : 0x00, size_t(lastByte - firstByte - 1));
      apply(row[lastByte], lastMask);
    }
  }
}

// Renders the loaded glyph's outline, translated so that pixel (x0, y0) of the outline's plane
// (y upward) is the bitmap's bottom-left, into a width x rows 1-bit bitmap.
bool RenderOutline(FT_Outline* outline, FT_Library library, int64_t x0, int64_t y0, int32_t width,
                   int32_t rows, GlyphBits* out) {
  out->width = width;
  out->rows = rows;
  out->pitch = (width + 7) / 8;
  out->bits.assign(size_t(out->pitch) * size_t(rows), 0);
  // Outline coordinates are 1/64 pixel, hence the factor 64. What falls outside the target after
  // the shift is clipped by FreeType, which is how DrawGlyph renders just part of a large glyph.
  FT_Outline_Translate(outline, static_cast<FT_Pos>(-x0 * 64), static_cast<FT_Pos>(-y0 * 64));
  FT_Bitmap target;
  FT_Bitmap_Init(&target);
  target.width = static_cast<unsigned>(width);
  target.rows = static_cast<unsigned>(rows);
  // A positive pitch makes FreeType write the top row first, the order BlitGlyph reads.
  target.pitch = out->pitch;
  target.buffer = out->bits.data();
  target.num_grays = 2;
  target.pixel_mode = FT_PIXEL_MODE_MONO;
  const bool ok = FT_Outline_Get_Bitmap(library, outline, &target) == 0;
  // Undoes the shift so that the glyph slot's outline is back where it was loaded.
  FT_Outline_Translate(outline, static_cast<FT_Pos>(x0 * 64), static_cast<FT_Pos>(y0 * 64));
  return ok;
}

// Sets (white) or clears the bitmap's bits where the glyph has ink, its top-left at (x, y).
void BlitGlyph(Bitmap& bm, const Clip& clip, const GlyphBits& g, int64_t x, int64_t y, bool white) {
  // The bitmap's own bounds are not checked here, so `clip` must already lie inside them;
  // DrawTextA builds it that way.
  const Clip c = Intersect(clip, {x, y, x + g.width, y + g.rows});
  if (c.left >= c.right || c.top >= c.bottom) return;
  const int64_t firstByte = c.left >> 3, lastByte = (c.right - 1) >> 3;
  const unsigned firstMask = 0xFFu >> (c.left & 7);
  // Keeps the bits up to the last pixel: when that is bit 4, 0xFF00 >> 5 leaves 0xF8 in the low
  // byte.
  const unsigned lastMask = (0xFF00u >> (1 + ((c.right - 1) & 7))) & 0xFF;
  // Byte j of a glyph row moved onto the bitmap's bytes: base + j, shifted right by `shift`.
  const int64_t base = x >> 3;
  // Together with the shift above, this also works left of the bitmap: x = -3 gives base -1 and
  // shift 5.
  const int shift = static_cast<int>(x & 7);
  // The extra byte takes the bits that the shift pushes out of the row's last byte.
  std::vector<unsigned char> moved(size_t(g.pitch) + 1);
  for (int64_t row = c.top; row < c.bottom; ++row) {
    const unsigned char* src = g.bits.data() + (row - y) * g.pitch;
    unsigned carry = 0;
    for (int32_t j = 0; j < g.pitch; ++j) {
      // With shift 3, a source byte 0xFF puts 0x1F here and carries 0xE0 into the next byte. With
      // shift 0 the carry is 0.
      moved[size_t(j)] = static_cast<unsigned char>(carry | (src[j] >> shift));
      carry = (unsigned(src[j]) << (8 - shift)) & 0xFF;
    }
    moved[size_t(g.pitch)] = static_cast<unsigned char>(carry);
    unsigned char* dst = bm.bits.get() + row * bm.widthBytes;
    for (int64_t i = firstByte; i <= lastByte; ++i) {
      // firstByte is not left of the glyph's own first byte, so the index cannot be negative.
      unsigned ink = moved[size_t(i - base)];
      if (i == firstByte) ink &= firstMask;
      if (i == lastByte) ink &= lastMask;
      dst[i] = static_cast<unsigned char>(white ? dst[i] | ink : dst[i] & ~ink);
    }
  }
}

// Draws one glyph with its pen at (penX, baseline): from the glyph cache when its whole bitmap is
// small, else rendered for the part inside the clip only.
void DrawGlyph(State& s, SizedFace& f, unsigned char byte, Bitmap& bm, const Clip& clip,
               int64_t penX, int64_t baseline, bool white) {
  if (f.cached[byte]) {
    const GlyphBits& g = *f.cached[byte];
    // The glyph's top counts upwards from the baseline and bitmap rows count downwards, so it is
    // subtracted.
    BlitGlyph(bm, clip, g, penX + g.left, baseline - g.top, white);
    return;
  }
  if (FT_Load_Glyph(f.face, f.glyph[byte], kLoadFlags) != 0) return;
  FT_GlyphSlot slot = f.face->glyph;
  // A glyph without points, such as a space, has no ink. It is not cached, and its advance is
  // applied by the caller.
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return;
  FT_BBox box;
  // The control box may be larger than the ink but never smaller, and needs no curve analysis. It
  // is widened to whole pixels: 1/64 units -10 to 130 become pixels -1 to 3.
  FT_Outline_Get_CBox(&slot->outline, &box);
  const int64_t x0 = FloorDiv(box.xMin, 64), y0 = FloorDiv(box.yMin, 64);
  const int64_t x1 = FloorDiv(box.xMax + 63, 64), y1 = FloorDiv(box.yMax + 63, 64);
  if (x1 <= x0 || y1 <= y0) return;
  const int64_t bytes = (x1 - x0 + 7) / 8 * (y1 - y0);
  if (bytes <= kMaxCachedGlyphBytes) {
    auto g = std::make_unique<GlyphBits>();
    // Rendered whole even when the clip hides some of it, because later draws at other positions
    // reuse the cached bits.
    if (!RenderOutline(&slot->outline, s.library, x0, y0, int32_t(x1 - x0), int32_t(y1 - y0),
                       g.get()))
      return;
    g->left = int32_t(x0);
    g->top = int32_t(y1);
    BlitGlyph(bm, clip, *g, penX + g->left, baseline - g->top, white);
    // All sizes are emptied at once, this one included. The new glyph is still held by `g`, so it
    // survives and is stored below.
    if (s.cachedGlyphBytes + bytes > kMaxGlyphCacheBytes) {
      for (auto& [key, sized] : s.sizes) ReleaseSize(s, *sized);
      ReleaseSize(s, f);
    }
    s.cachedGlyphBytes += int64_t(g->bits.size());
    f.cached[byte] = std::move(g);
    return;
  }
  // The part of the glyph's box (bitmap coordinates, y down) that the clip keeps.
  const Clip c = Intersect(clip, {penX + x0, baseline - y1, penX + x1, baseline - y0});
  if (c.left >= c.right || c.top >= c.bottom) return;
  GlyphBits part;
  // Converts the visible part back to the glyph's own plane, where y grows upwards. With the
  // baseline at row 100 and the part ending at row 110, its lower edge is y = -10.
  if (!RenderOutline(&slot->outline, s.library, c.left - penX, baseline - c.bottom,
                     int32_t(c.right - c.left), int32_t(c.bottom - c.top), &part))
    return;
  BlitGlyph(bm, clip, part, c.left, c.top, white);
}

bool IsWhite(COLORREF colour) {
  // 384 is 3 x 128, so the average channel decides: 0x808080 is white, 0x7F7F7F sums to 381 and is
  // black, and so is pure red.
  return (colour & 0xFF) + ((colour >> 8) & 0xFF) + ((colour >> 16) & 0xFF) >= 384;
}

// The lines of a text: breaks at "\r\n", "\n" and "\r"; an empty text is one empty line.
std::vector<std::string_view> Lines(std::string_view text) {
  // The views point into the caller's text and live only as long as it does. A final break adds an
  // empty line: "a\r\n" gives "a" and "".
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

Dc* FindDc(State& s, HDC dc) { return Find<Dc>(s, dc); }

}  // namespace

extern "C" {

HBITMAP CreateBitmap(INT width, INT height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (width < 0 || height < 0 || planes != 1 || bitsPerPixel != 1) return nullptr;
  if (width == 0 || height == 0) width = height = 1;
  const int32_t widthBytes = WidthBytes(width);
  // Multiplied in 64 bits, so a huge request is refused here instead of overflowing into a small
  // allocation.
  if (int64_t{widthBytes} * height > kMaxBitmapBytes) return nullptr;
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (CreationFails(s)) return nullptr;
  Bitmap bm;
  bm.width = width;
  bm.height = height;
  bm.widthBytes = widthBytes;
  bm.bits = BitmapBits(widthBytes, height);
  if (!bm.bits) return nullptr;
  // The caller's rows must have the same 16-bit padding, widthBytes x height bytes in all. Without
  // bits the bitmap stays black.
  if (bits) std::memcpy(bm.bits.get(), bits, size_t(widthBytes) * size_t(height));
  return static_cast<HBITMAP>(Add(s, std::move(bm)));
}

HDC CreateCompatibleDC(HDC) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  EnsureStock(s);
  if (CreationFails(s)) return nullptr;
  Dc dc;
  // Selecting stock objects at the start means that a context has something to draw on and with,
  // and gives SelectObject a previous object to return.
  dc.bitmap = reinterpret_cast<HGDIOBJ>(kStockBitmap);
  dc.font = reinterpret_cast<HGDIOBJ>(kStockFont);
  return static_cast<HDC>(Add(s, dc));
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Dc* dc = FindDc(s, hdc);
  if (!dc) return nullptr;
  const bool stock = IsStock(s, object);
  if (Bitmap* bm = Find<Bitmap>(s, object)) {
    // A bitmap can be in one context at a time; the refusal leaves both contexts as they were.
    if (!stock && bm->selectedIn && bm->selectedIn != hdc) return nullptr;
    HGDIOBJ previous = dc->bitmap;
    // The old bitmap is unmarked before the new one is marked. In the reverse order, selecting the
    // current bitmap again would leave it unmarked and open to deletion.
    if (Bitmap* old = Find<Bitmap>(s, previous); old && !IsStock(s, previous))
      old->selectedIn = nullptr;
    if (!stock) bm->selectedIn = hdc;
    dc->bitmap = object;
    return previous;
  }
  if (Font* font = Find<Font>(s, object)) {
    HGDIOBJ previous = dc->font;
    if (Font* old = Find<Font>(s, previous); old && !IsStock(s, previous))
      old->selectedIn = nullptr;
    if (!stock) font->selectedIn = hdc;
    dc->font = object;
    return previous;
  }
  return nullptr;
}

HFONT CreateFontIndirectA(const LOGFONTA* logfont) {
  if (!logfont) return nullptr;
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (CreationFails(s)) return nullptr;
  Font font;
  // Only the description is copied. The face is looked up at first use, so a font that cannot be
  // resolved shows up there and not here.
  font.logfont = *logfont;
  return static_cast<HFONT>(Add(s, std::move(font)));
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, INT count, SIZE* size) {
  // Unlike DrawTextA, this takes no count of -1; the length has to be given.
  if (count < 0 || (!text && count > 0) || !size) return 0;
  State& s = state();
  std::lock_guard lock(s.mutex);
  Dc* dc = FindDc(s, hdc);
  Font* font = dc ? Find<Font>(s, dc->font) : nullptr;
  SizedFace* f = font ? FontFace(s, *font) : nullptr;
  if (!f) return 0;
  // The text counts as one line: break characters are measured like any others, and the height is
  // one line's.
  size->cx = ToLong(LineWidth(*f, std::string_view(text ? text : "", size_t(count))));
  size->cy = f->ascent + f->descent;
  return 1;
}

BOOL SetRect(RECT* rect, INT left, INT top, INT right, INT bottom) {
  if (!rect) return 0;
  *rect = {left, top, right, bottom};
  return 1;
}

INT FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  if (!rect) return 0;
  State& s = state();
  std::lock_guard lock(s.mutex);
  Dc* dc = FindDc(s, hdc);
  Bitmap* bm = dc ? Find<Bitmap>(s, dc->bitmap) : nullptr;
  Brush* b = Find<Brush>(s, brush);
  if (!bm || !b) return 0;
  // The right and bottom edges are not painted. A rectangle wholly outside the bitmap paints
  // nothing and still returns 1.
  FillBits(*bm, {rect->left, rect->top, rect->right, rect->bottom}, b->white);
  return 1;
}

HGDIOBJ GetStockObject(INT which) {
  if (which != WHITE_BRUSH && which != BLACK_BRUSH) return nullptr;
  State& s = state();
  std::lock_guard lock(s.mutex);
  EnsureStock(s);
  return reinterpret_cast<HGDIOBJ>(kStockBrushes + static_cast<uintptr_t>(which));
}

COLORREF SetTextColor(HDC hdc, COLORREF colour) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Dc* dc = FindDc(s, hdc);
  if (!dc) return CLR_INVALID;
  const COLORREF previous = dc->textColour;
  dc->textColour = colour;
  return previous;
}

INT DrawTextA(HDC hdc, LPCSTR text, INT count, RECT* rect, UINT format) {
  if (!text || !rect || count < -1) return 0;
  State& s = state();
  std::lock_guard lock(s.mutex);
  Dc* dc = FindDc(s, hdc);
  Font* font = dc ? Find<Font>(s, dc->font) : nullptr;
  SizedFace* f = font ? FontFace(s, *font) : nullptr;
  if (!f) return 0;
  // A count of -1 means that the text ends at its NUL.
  const std::string_view all(text, count < 0 ? std::strlen(text) : size_t(count));
  const std::vector<std::string_view> lines = Lines(all);
  const int64_t height = f->ascent + f->descent;
  const int64_t total = height * int64_t(lines.size());
  // Measures only: the left and top edges stay, the right and bottom are rewritten, and no pixel
  // changes.
  if (format & DT_CALCRECT) {
    int64_t widest = 0;
    for (std::string_view line : lines) widest = std::max(widest, LineWidth(*f, line));
    rect->right = ToLong(int64_t{rect->left} + widest);
    rect->bottom = ToLong(int64_t{rect->top} + total);
    return ToLong(total);
  }
  Bitmap* bm = Find<Bitmap>(s, dc->bitmap);
  if (!bm) return 0;
  // Starting from the bitmap's own area keeps drawing inside its memory even with DT_NOCLIP, which
  // only lifts the rectangle.
  Clip clip{0, 0, bm->width, bm->height};
  if (!(format & DT_NOCLIP))
    clip = Intersect(clip, {rect->left, rect->top, rect->right, rect->bottom});
  const bool white = IsWhite(dc->textColour);
  // Negative when right is less than left, or smaller than the line; centred text then sticks out
  // on both sides.
  const int64_t room = int64_t{rect->right} - rect->left;
  int64_t top = rect->top;
  for (std::string_view line : lines) {
    const int64_t width = LineWidth(*f, line);
    int64_t x = rect->left;
    if (format & DT_CENTER) x += (room - width) / 2;
    // Assigns instead of adding, so right alignment wins when both flags are set.
    if (format & DT_RIGHT) x = rect->right - width;
    const int64_t baseline = top + f->ascent;
    // The text's cells on the white background, then its ink.
    FillBits(*bm, Intersect(clip, {x, top, x + width, top + height}), true);
    int64_t pen = x;
    for (unsigned char byte : line) {
      // Glyphs lie within a few ems of their pen: those far outside the clip are not loaded.
      const int64_t reach = 4 * int64_t{f->ppem};
      if (pen - reach < clip.right && pen + f->advance[byte] + reach > clip.left &&
          baseline - reach < clip.bottom && baseline + reach > clip.top)
        DrawGlyph(s, *f, byte, *bm, clip, pen, baseline, white);
      // Advances past glyphs that were skipped too, so the ones inside the clip keep their places.
      pen += f->advance[byte];
    }
    if (font->logfont.lfUnderline) {
      // The font's underline position is the middle of the line, so half the thickness is taken
      // off to reach its top row: position 2 and thickness 3 start 1 pixel below the baseline.
      const int64_t y = baseline + f->underlinePos - f->underlineThickness / 2;
      FillBits(*bm, Intersect(clip, {x, y, x + width, y + f->underlineThickness}), white);
    }
    if (font->logfont.lfStrikeOut) {
      const int64_t y = baseline - f->strikePos;
      FillBits(*bm, Intersect(clip, {x, y, x + width, y + f->strikeThickness}), white);
    }
    top += height;
  }
  return ToLong(total);
}

INT GetObjectA(HGDIOBJ object, INT bytes, void* buffer) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (Bitmap* bm = Find<Bitmap>(s, object)) {
    // A null buffer asks for the size needed. A buffer that is too small gets nothing, and the
    // result is 0.
    if (!buffer) return sizeof(BITMAP);
    if (bytes < INT(sizeof(BITMAP))) return 0;
    // The pixel pointer is left null; GetBitmapBits is the way to read the pixels.
    const BITMAP info = {0, bm->width, bm->height, bm->widthBytes, 1, 1, nullptr};
    std::memcpy(buffer, &info, sizeof info);
    return sizeof info;
  }
  if (Font* font = Find<Font>(s, object)) {
    if (!buffer) return sizeof(LOGFONTA);
    if (bytes < INT(sizeof(LOGFONTA))) return 0;
    std::memcpy(buffer, &font->logfont, sizeof(LOGFONTA));
    return sizeof(LOGFONTA);
  }
  return 0;
}

LONG GetBitmapBits(HBITMAP bitmap, LONG bytes, void* bits) {
  if (bytes <= 0 || !bits) return 0;
  State& s = state();
  std::lock_guard lock(s.mutex);
  Bitmap* bm = Find<Bitmap>(s, bitmap);
  if (!bm) return 0;
  // A short buffer gets the first bytes, even if that ends in the middle of a row.
  const int64_t copied = std::min<int64_t>(bytes, int64_t{bm->widthBytes} * bm->height);
  std::memcpy(bits, bm->bits.get(), size_t(copied));
  return LONG(copied);
}

BOOL DeleteObject(HGDIOBJ object) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Deleting a stock object reports success and leaves it in place.
  if (IsStock(s, object)) return 1;
  auto it = s.objects.find(Key(object));
  // Contexts are refused here; DeleteDC removes them, as it also has to unmark what they hold.
  if (it == s.objects.end() || std::holds_alternative<Dc>(it->second)) return 0;
  // An object selected into a context stays until it is selected out.
  if (Bitmap* bm = std::get_if<Bitmap>(&it->second); bm && bm->selectedIn) return 0;
  if (Font* font = std::get_if<Font>(&it->second); font && font->selectedIn) return 0;
  s.objects.erase(it);
  return 1;
}

BOOL DeleteDC(HDC hdc) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  Dc* dc = FindDc(s, hdc);
  if (!dc || IsStock(s, hdc)) return 0;
  // The selected bitmap and font are released, not deleted; the caller can delete them once the
  // context is gone.
  if (Bitmap* bm = Find<Bitmap>(s, dc->bitmap); bm && !IsStock(s, dc->bitmap))
    bm->selectedIn = nullptr;
  if (Font* font = Find<Font>(s, dc->font); font && !IsStock(s, dc->font))
    font->selectedIn = nullptr;
  s.objects.erase(Key(hdc));
  return 1;
}

void PlatformFailGdiObjects(uint32_t skip, uint32_t count) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Bitmaps, contexts and fonts draw on the same two counters in the order they are created. Both
  // are replaced here, so 0 and 0 end the failures.
  s.failSkip = skip;
  s.failCount = count;
}

size_t PlatformLiveGdiObjects(void) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.objects.size();
}

}  // extern "C"
