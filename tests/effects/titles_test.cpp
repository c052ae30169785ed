// titles through ENTRYPOINT: the three effects, the style after the tracks, the control
// characters with the date, the time and the time code, and the supersampled drawing. Expanded
// texts are checked by drawing: effect 2 or 3 on "&S" must give the pixels effect 1 gives on the
// text it should expand to.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

using Track = std::vector<std::pair<int32_t, uint32_t>>;  // (time, raw key)

uint32_t Raw(float v) { return std::bit_cast<uint32_t>(v); }
Track Const(float v) { return {{0, Raw(v)}, {1000, Raw(v)}}; }
Track ConstInt(int32_t v) { return {{0, uint32_t(v)}, {1000, uint32_t(v)}}; }
Track Ramp(float from, float to) { return {{0, Raw(from)}, {1000, Raw(to)}}; }

LOGFONTA Arial() {
  LOGFONTA lf{};
  std::memcpy(lf.lfFaceName, "Arial", 6);
  return lf;
}

struct Style {
  std::string unnamed = "Arial 24";
  LOGFONTA font = Arial();
  int32_t justify = 1;
  uint32_t colour = 0x00FFFFFF;
  std::string text;
};

// The words of the tracks, then the style packed byte after byte, as ZEMLO's dialog writes it.
std::vector<unsigned char> BlockBytes(const std::vector<Track>& tracks, const Style& style) {
  std::vector<uint32_t> words = {0, uint32_t(tracks.size())};
  for (const Track& t : tracks) {
    words.push_back(uint32_t(t.size()));
    for (auto [time, raw] : t) words.insert(words.end(), {uint32_t(time), raw});
  }
  std::vector<unsigned char> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  const auto put = [&](const void* p, size_t n) {
    bytes.insert(bytes.end(), static_cast<const unsigned char*>(p),
                 static_cast<const unsigned char*>(p) + n);
  };
  put(style.unnamed.c_str(), style.unnamed.size() + 1);
  put(&style.font, sizeof style.font);
  put(&style.justify, 4);
  put(&style.colour, 4);
  put(style.text.c_str(), style.text.size() + 1);
  return bytes;
}

// A block that ZEMLO owns: freed when the test is done with it.
struct Block {
  explicit Block(const std::vector<unsigned char>& bytes) {
    handle = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    void* data = GlobalLock(handle);
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    GlobalUnlock(handle);
  }
  Block(const std::vector<Track>& tracks, const Style& style) : Block(BlockBytes(tracks, style)) {}
  ~Block() { GlobalFree(handle); }
  Block(const Block&) = delete;
  HGLOBAL handle;
};

struct Place {
  float x = 0, y = 0, citX = 0, citY = 0, size = 30, shadow = 0;
};
std::vector<Track> Tracks(const Place& p) {
  return {Const(p.x), Const(p.y), Const(p.citX), Const(p.citY), Const(p.size), Const(p.shadow)};
}

// One render into a result image of its own; pixels is scratch as the plug-in sees it.
struct Render {
  int32_t rows, columns;
  std::vector<uint32_t> dest;
  EffectRecord record{};
  std::string hostDir = harness::TestHostDir();
  Render(int32_t rows_, int32_t columns_) : rows(rows_), columns(columns_) {
    record.rows = IntWord(rows);
    record.columns = IntWord(columns);
    record.frame = IntWord(0);
    record.frameCount = IntWord(10);
    record.rateNum = IntWord(25);
    record.rateDen = IntWord(1);
  }
  std::vector<uint32_t> operator()(const harness::Plugin& plugin, int32_t index, HGLOBAL block,
                                   uint32_t fill = 0xDEADBEEF) {
    const size_t n = rows > 0 && columns > 0 ? size_t(rows) * size_t(columns) : 0;
    dest.assign(n, fill);
    // The scratch frame, with guard words after it that nothing may touch.
    std::vector<uint32_t> pixels(n + 64, 0x5A5A5A5A);
    record.hParams = block;
    record.pixels = PtrWord(pixels.data());
    record.destPixels = PtrWord(dest.data());
    record.hostDir = PtrWord(hostDir.c_str());
    ResetControl();
    EXPECT_EQ(plugin(index, EFFECT_RENDER, &record), 0);
    for (size_t i = n; i < pixels.size(); ++i)
      EXPECT_EQ(pixels[i], 0x5A5A5A5Au) << "written past pixels at " << i;
    return dest;
  }
};

size_t Drawn(const std::vector<uint32_t>& pixels) {
  return size_t(std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return p != 0; }));
}

class Titles : public testing::Test {
 protected:
  void TearDown() override {
    PlatformFixClock(0, 0);
    PlatformFailGdiObjects(0, 0);
  }
  // Effect `index` on `source` draws what effect 1 draws on `literal`.
  void ExpectExpands(int32_t index, const std::string& source, const std::string& literal,
                     int32_t frame = 0, int32_t rateNum = 25, int32_t rateDen = 1,
                     int32_t frameOffset = 0) {
    SCOPED_TRACE("'" + source + "' as '" + literal + "'");
    Place place;
    place.size = 20;
    Style style;
    style.text = source;
    std::vector<Track> tracks = Tracks(place);
    if (index == 3) tracks = {Const(0), Const(0), Const(0), Const(0), Const(20), ConstInt(128)};
    Block expanded(tracks, style);
    style.text = literal;
    Block plain(Tracks(place), style);
    Render render(40, 400);
    render.record.frame = IntWord(frame);
    render.record.frameCount = IntWord(frame > 0 && frame < INT32_MAX ? frame + 1 : 10);
    render.record.frameOffset = IntWord(frameOffset);
    render.record.rateNum = IntWord(rateNum);
    render.record.rateDen = IntWord(rateDen);
    const std::vector<uint32_t> want = render(plugin_, 1, plain.handle);
    EXPECT_EQ(render(plugin_, index, expanded.handle), want);
    if (!literal.empty()) {
      EXPECT_GT(Drawn(want), 0u);
    }
  }
  harness::Plugin plugin_{"titles"};
};

TEST_F(Titles, DescribesItsThreeEffectsAndHandsEachItsTables) {
  const char* names[] = {"Titles", "Titles & Control chars", "SubTitles"};
  const char* descriptions[] = {
      "This video effect will Create text in any scaleable font on the system.",
      "This version of the Titles effect works the same as the original with the added feature of "
      "accepting special control characters. &F will substitute in the current frame number, &S "
      "the current SMPTE time code, &T the time &D the date, and && will show the & character.",
      "This Titler still uses the control characters, but puts more emphases on drop shadows."};
  for (int32_t index = 1; index <= 3; ++index) {
    const EffectInfo info = harness::ExpectDescription(
        plugin_, index, {names[index - 1], descriptions[index - 1], 0, 0, 0, true});
    EXPECT_EQ(GlobalSize(GlobalHandle(WordPtr<const void>(info.name))), 23u);
    const std::string path =
        harness::SourceDir() + "effects/titles/_" + std::to_string(index) + "PICON1.bmp";
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bmp{std::istreambuf_iterator<char>(file), {}};
    ASSERT_EQ(bmp.size(), 14u + 40u + EFFECT_ICON_BYTES) << path;
    EXPECT_EQ(std::memcmp(WordPtr<const char>(info.iconBits), bmp.data() + 54, EFFECT_ICON_BYTES),
              0);
  }
  harness::Frame frame(1, 1);
  EXPECT_EQ(plugin_(1, EFFECT_COUNT, &frame.record), 3);
  harness::ExpectAbout(plugin_, "Titles", "Video Titles effect for ZEMLO.");

  const std::vector<std::string> first = {"Center X",         "Center Y", "Center in Text X",
                                          "Center in Text Y", "Size",     "Drop Shadow Offset"};
  const std::vector<std::string> second = {"Center X",
                                           "Center Y",
                                           "Drop Shadow X Offset",
                                           "Drop Shadow Y Offset",
                                           "Size",
                                           "Drop Shadow Transparency"};
  struct Case {
    int32_t index;
    std::vector<std::string> names;
    std::vector<int32_t> max, start, flags;
  } cases[] = {
      {1,
       first,
       {150, 150, 50, 50, 100, 50},
       {0, 0, 0, 0, 30, 0},
       {0x240, 0x280, 0x600, 0x200, 0x200, 0x200}},
      {2,
       first,
       {150, 150, 50, 50, 100, 50},
       {0, 0, 0, 0, 30, 0},
       {0x240, 0x280, 0x600, 0x200, 0x200, 0x200}},
      {3,
       second,
       {150, 150, 50, 50, 100, 255},
       {0, 0, 0, 0, 30, 128},
       {0x240, 0x280, 0x600, 0x200, 0x200, 0}},
  };
  for (const Case& c : cases) {
    ResetControl();
    EXPECT_EQ(plugin_(c.index, EFFECT_SETPARAMS, &frame.record), 0);
    ASSERT_EQ(Control().dialogCalls.size(), 1u);
    const TestDialogCall& call = Control().dialogCalls[0];
    EXPECT_EQ(call.paramCount, 6);
    EXPECT_EQ(call.paramNames, c.names) << c.index;
    EXPECT_EQ(call.minValues,
              (std::vector<int32_t>{-150, -150, -50, -50, 0, c.index == 3 ? 0 : -50}));
    EXPECT_EQ(call.maxValues, c.max);
    EXPECT_EQ(call.startValues, c.start);
    EXPECT_EQ(call.endValues, c.start);
    EXPECT_EQ(call.paramFlags, c.flags);
    EXPECT_EQ(call.title, "Create Titles");
    EXPECT_EQ(Control().unloads, Control().loads);
  }
}

TEST_F(Titles, WithoutABlockTheResultIsTransparentAndEveryRowIsReported) {
  for (int32_t index = 1; index <= 3; ++index) {
    Render render(6, 10);
    render.record.renderFlags = EFFECT_FLAG_FIELDS;
    const std::vector<uint32_t> out = render(plugin_, index, 0);
    EXPECT_EQ(Drawn(out), 0u) << "effect " << index;
    harness::Progress want;
    for (int32_t r = 0; r <= 6; ++r) want.emplace_back(r, 6);
    EXPECT_EQ(Control().progress, want) << "one pass, no shadow";
    EXPECT_EQ(render.record.renderFlags, EFFECT_FLAG_FIELDS);  // alpha is not kept
    EXPECT_EQ(Control().unloads, Control().loads);
  }
}

TEST_F(Titles, ControlCharactersExpandInEffectsTwoAndThreeOnly) {
  struct Case {
    std::string source, literal;
    int32_t frame;
  } cases[] = {
      {"&&F", "&F", 0},    {"&x", "&x", 0},    {"100&", "100&", 0}, {"A&fB", "A12B", 12},
      {"&F&&&", "7&&", 7}, {"&Fx", "-3x", -3}, {"&&&&", "&&", 0},
  };
  for (const Case& c : cases) {
    ExpectExpands(2, c.source, c.literal, c.frame);
    ExpectExpands(3, c.source, c.literal, c.frame);
  }
  ExpectExpands(1, "&F", "&F", 5);  // effect 1 draws the stored text as it is
  // The frame number is frame + frameOffset, wrapping as 32-bit arithmetic does.
  ExpectExpands(2, "&F", "1005", 5, 25, 1, 1000);
  ExpectExpands(2, "&F", "-2147483648", INT32_MAX, 25, 1, 1);
}

TEST_F(Titles, TimeCodes) {
  struct Case {
    int32_t frame, rateNum, rateDen;
    std::string code;
  } cases[] = {
      {37, 25, 1, "00:01:12 "},
      {1500, 25, 1, "01:00:00 "},
      {89999, 25, 1, "59:59:24 "},
      {90000, 25, 1, "60:00:00 "},
      {100, 24, 1, "00:04:04 "},
      {1799, 30000, 1001, "00:59:29 "},
      {1800, 30000, 1001, "01:00:02 "},
      {17982, 30000, 1001, "10:00:00 "},
      {17983, 30000, 1001, "10:00:01 "},
      {107892, 30000, 1001, "60:00:00 "},
      {1000, 2997, 100, "00:33:11 "},  // exactly 29.97: a plain count
      {25000 * 60, 25, 1, "1000:00:00 "},
      // Past the 32-bit intermediates the count goes on as SMPTE labels it.
      {2145336, 30000, 1001, "1193:02:24 "},
      {INT32_MAX, 30000, 1001, "1194240:42:19 "},
      // Negative fields print after a "0".
      {-1, 25, 1, "00:00:0-1 "},
      // No rate, and a time beyond any count: a fixed text.
      {37, 0, 1, "--:--:-- "},
      {37, 25, 0, "--:--:-- "},
      {37, -25, -1, "--:--:-- "},
      {1000000, 1, INT32_MAX, "--:--:-- "},
      {5, 1, INT32_MAX, "178956970:35:00 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frame) + " at " + std::to_string(c.rateNum) + "/" +
                 std::to_string(c.rateDen));
    ExpectExpands(2, "&S|", c.code + "|", c.frame, c.rateNum, c.rateDen);
  }
  ExpectExpands(3, "&s|", "00:01:12 |", 37);
}

class Env {
 public:
  Env(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
    tzset();
  }
  ~Env() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
    tzset();
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(Titles, DateAndTimeFollowTheRegionalSettings) {
  const fs::path ini = fs::temp_directory_path() / ("titles_test_" + std::to_string(getpid()));
  Env profile("ZEMLO_PROFILE", ini.string()), zone("TZ", "UTC0");
  const int64_t wednesday = 1741183629;  // Wednesday 5 March 2025, 14:07:09 UTC
  const int64_t midnight = 1741132800, noon = 1741176000;
  struct Case {
    std::string settings, source;
    int64_t clock;
    std::string literal;
  } cases[] = {
      {"[intl]\niDate=0\nsDate=/\n", "&D", wednesday, "Wed  3/05/25"},
      {"[intl]\niDate=1\n", "&D", wednesday, "Wed  5/03/25"},
      {"[intl]\niDate=2\n", "&d", wednesday, "Wed  25/03/05"},
      {"[intl]\niDate=2\n", "&D", 1110031200, "Sat  5/03/05"},  // 5 March 2005: the year as 5
      {"[INTL]\nsDate=-.\n", "&D", wednesday, "Wed  3-05-25"},
      {"", "&D", wednesday, "Wed  3/05/25"},  // no settings: the defaults
      {"[intl]\niTime=1\n", "&T", wednesday, "14:07:09"},
      {"[intl]\niTime=0\n", "&t", wednesday, "2:07:09 PM"},
      {"[intl]\n", "&T", midnight, "12:00:00 AM"},
      {"[intl]\n", "&T", noon, "12:00:00 PM"},
      {"[intl]\niTime=1\nsTime=.\n", "&T", midnight, "00.00.00"},
      {"[intl]\ns1159=vorm.\ns2359=nachm\n", "&T &T", midnight + 61, "12:01:01 vorm 12:01:01 vorm"},
      {"[intl]\ns2359=nachm\n", "&T", noon + 3599, "12:59:59 nach"},
  };
  for (const Case& c : cases) {
    std::ofstream(ini) << c.settings;
    PlatformFixClock(1, c.clock);
    ExpectExpands(2, c.source, c.literal);
    ExpectExpands(3, c.source, c.literal);
  }
  fs::remove(ini);
}

TEST_F(Titles, TextsStopAt999Characters) {
  // Many short lines, the block's bottom on the frame's bottom edge so the last line shows.
  Place bottom;
  bottom.y = -50;
  bottom.citY = -50;
  bottom.size = 2;
  std::string lines;
  while (lines.size() < 990) lines += "xW\n";
  const auto render = [&](int32_t index, const std::string& text) {
    Style style;
    style.text = text;
    Block block(Tracks(bottom), style);
    Render r(300, 200);
    return r(plugin_, index, block.handle);
  };
  const std::string whole = lines + std::string(999 - lines.size(), 'W');  // 999 characters
  ASSERT_EQ(whole.size(), 999u);
  const std::vector<uint32_t> drawn = render(1, whole);
  EXPECT_NE(drawn, render(1, whole.substr(0, 998)));  // the 999th character shows
  // 1,200 characters draw as their first 999, and again from the same block: it is as it was.
  Style longer;
  longer.text = whole + std::string(201, 'W');
  Block stored(Tracks(bottom), longer);
  const std::vector<unsigned char> before = BlockBytes(Tracks(bottom), longer);
  for (int pass = 0; pass < 2; ++pass) {
    Render r(300, 200);
    EXPECT_EQ(r(plugin_, 1, stored.handle), drawn) << "render " << pass + 1;
  }
  const auto* after = static_cast<const unsigned char*>(GlobalLock(stored.handle));
  EXPECT_EQ(std::vector<unsigned char>(after, after + before.size()), before);
  GlobalUnlock(stored.handle);
  // Expansion: what would go past 999 characters is dropped, a replacement cut within itself.
  const std::string head = lines + "W";
  ASSERT_LT(head.size() + 2, 999u);
  const std::string filler(999 - head.size() - 4, 'W');
  Style style;
  style.text = head + filler + "&S&S";
  Block expanded(Tracks(bottom), style);
  Render r(300, 200);
  r.record.frame = IntWord(37);
  r.record.frameCount = IntWord(40);
  const std::vector<uint32_t> got = r(plugin_, 2, expanded.handle);
  style.text = head + filler + "00:0";
  Block literal(Tracks(bottom), style);
  EXPECT_EQ(r(plugin_, 1, literal.handle), got);
}

// The bitmap a pass draws at the given font height and text rectangle, read back, and the
// result of compositing it over `under`, pixel by pixel as the rules say.
struct Reference {
  int32_t rows, columns, widthBytes = 0;
  std::vector<unsigned char> bits;
  Reference(int32_t rows_, int32_t columns_, LONG height, LONG left, LONG top,
            const std::string& text, UINT format, LOGFONTA font = Arial())
      : rows(rows_), columns(columns_) {
    font.lfHeight = height;
    font.lfOutPrecision = 5;
    HBITMAP bm = CreateBitmap(4 * columns, 4 * rows, 1, 1, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT f = CreateFontIndirectA(&font);
    HGDIOBJ oldBitmap = SelectObject(dc, bm), oldFont = SelectObject(dc, f);
    RECT all{0, 0, 4 * columns, 4 * rows}, rect{left, top, left, top};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawTextA(dc, text.c_str(), -1, &rect, format | DT_CALCRECT | DT_NOPREFIX | DT_NOCLIP);
    DrawTextA(dc, text.c_str(), -1, &rect, format | DT_NOPREFIX | DT_NOCLIP);
    widthBytes = (4 * columns + 15) / 16 * 2;
    bits.resize(size_t(widthBytes) * 4 * size_t(rows));
    GetBitmapBits(bm, LONG(bits.size()), bits.data());
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(f);
    DeleteDC(dc);
    DeleteObject(bm);
  }
  // Of the 16 subsamples of memory row r, column c, how many the text leaves white.
  int32_t Uncovered(int32_t r, int32_t c) const {
    int32_t n = 0;
    const int32_t p = rows - 1 - r;
    for (int32_t y = 4 * p; y < 4 * p + 4; ++y)
      for (int32_t x = 4 * c; x < 4 * c + 4; ++x)
        n += bits[size_t(y) * size_t(widthBytes) + size_t(x / 8)] >> (7 - x % 8) & 1;
    return n;
  }
  std::vector<uint32_t> Over(std::vector<uint32_t> under, int32_t alpha, uint32_t colour) const {
    const int32_t red = colour & 255, green = colour >> 8 & 255, blue = colour >> 16 & 255;
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c) {
        const int32_t n = Uncovered(r, c);
        uint32_t& px = under[size_t(r) * size_t(columns) + size_t(c)];
        if (n >= 15) continue;
        const int32_t k = 16 * n, a = int32_t(px >> 24);
        if (k != 0 && a != 0)
          px = harness::Argb(uint32_t(((255 - a - k) * (255 - k) + 256 * a) >> 8),
                             uint32_t(red * (255 - k) >> 8), uint32_t(green * (255 - k) >> 8),
                             uint32_t(blue * (255 - k) >> 8));
        else
          px = harness::Argb(uint32_t(alpha - k * alpha / 255), uint32_t(red), uint32_t(green),
                             uint32_t(blue));
      }
    return under;
  }
  std::vector<uint32_t> Alone(int32_t alpha = 255, uint32_t colour = 0xFFFFFF) const {
    return Over(std::vector<uint32_t>(size_t(rows) * size_t(columns), 0), alpha, colour);
  }
};

SIZE Extent(LONG height, const char* text) {
  LOGFONTA lf = Arial();
  lf.lfHeight = height;
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT f = CreateFontIndirectA(&lf);
  HGDIOBJ old = SelectObject(dc, f);
  SIZE size{};
  GetTextExtentPoint32A(dc, text, INT(std::strlen(text)), &size);
  SelectObject(dc, old);
  DeleteObject(f);
  DeleteDC(dc);
  return size;
}

// Font height, anchor and the point of the text block on it, from the frame size and the keys.
TEST_F(Titles, PlacementWorkedValues) {
  // "lllll" at 89 pixels to the em is 100 wide and 100 high: the worked values of ax and ay.
  ASSERT_EQ(Extent(-89, "lllll").cx, 100);
  ASSERT_EQ(Extent(-89, "lllll").cy, 100);
  ASSERT_EQ(Extent(-575, "H").cy, 643);
  struct Case {
    int32_t index, rows, columns;
    Place place;
    std::string text;
    LONG height, left, top;  // what the keys must come to
  } cases[] = {
      // 480 x 30 x 4.0 x 0.01f = 575.99998712: -575; 640 x 10 x 4.0 x 0.01f + 1280 = 1535.99...
      {1, 480, 640, {10, 0, -50, -50, 30, 0}, "H", -575, 1535, 960 - 649},
      {1, 100, 200, {0, 0, 50, 0, 22.26f, 0}, "lllll", -89, 400 - 99, 200 - 50},
      {1, 100, 200, {0, 0, 0, 0, 22.26f, 0}, "lllll", -89, 400 - 50, 200 - 50},
      {1, 100, 200, {0, 0, -50, 0, 22.26f, 0}, "lllll", -89, 400 - 0, 200 - 50},
      {2, 100, 200, {0, 0, 0, 50, 22.26f, 0}, "lllll", -89, 400 - 50, 200 - 1},
      {2, 100, 200, {0, 0, 0, -50, 22.26f, 0}, "lllll", -89, 400 - 50, 200 - 100},
      // Effect 3 has no Center in Text keys: its tracks 3 and 4 move the shadow.
      {3, 100, 200, {0, 0, 0, 0, 22.26f, 0}, "lllll", -89, 400 - 50, 200 - 50},
      {1, 100, 200, {-10, 20, 0, 0, 22.26f, 0}, "lllll", -89, 320 - 50, 120 - 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " effect " + std::to_string(c.index) + " at " +
                 std::to_string(c.place.x) + ", " + std::to_string(c.place.y));
    Style style;
    style.text = c.text;
    std::vector<Track> tracks = Tracks(c.place);
    if (c.index == 3) tracks[2] = tracks[3] = Const(0), tracks[5] = ConstInt(128);
    Block block(tracks, style);
    Render render(c.rows, c.columns);
    const std::vector<uint32_t> got = render(plugin_, c.index, block.handle);
    const Reference at(c.rows, c.columns, c.height, c.left, c.top, c.text, DT_CENTER);
    EXPECT_EQ(got, at.Alone());
    // One pixel off in height or place shows.
    EXPECT_NE(got, Reference(c.rows, c.columns, c.height - 1, c.left, c.top, c.text, 1).Alone());
    EXPECT_NE(got, Reference(c.rows, c.columns, c.height, c.left + 1, c.top, c.text, 1).Alone());
    EXPECT_NE(got, Reference(c.rows, c.columns, c.height, c.left, c.top + 1, c.text, 1).Alone());
  }
}

// justify: the last of the bits 1, 2 and 4 that is set decides; none of them aligns left.
TEST_F(Titles, JustifyAlignsTheLines) {
  struct Case {
    int32_t justify;
    UINT format;
  } cases[] = {{1, DT_CENTER}, {2, DT_RIGHT}, {4, DT_LEFT}, {3, DT_RIGHT},
               {5, DT_LEFT},   {6, DT_LEFT},  {7, DT_LEFT}, {0, DT_LEFT}};
  Place place;
  place.size = 22.26f;
  place.citX = -50;  // the block's left edge on the centre
  for (const Case& c : cases) {
    Style style;
    style.text = "lllll\r\nl\nll";
    style.justify = c.justify;
    Block block(Tracks(place), style);
    Render render(100, 200);
    const std::vector<uint32_t> got = render(plugin_, 1, block.handle);
    // Three lines 100 high: ay = trunc(300 x 0.01f + 150) = 152.
    EXPECT_EQ(got, Reference(100, 200, -89, 400, 200 - 152, style.text, c.format).Alone())
        << "justify " << c.justify;
  }
}

// Coverage: 15 or 16 of 16 subsamples left white keep the pixel, fewer give the pass's colour
// with alpha - 16n x alpha / 255, and over an earlier pass the other rule.
TEST_F(Titles, CoverageAndBothCompositingRules) {
  constexpr int32_t kRows = 120, kColumns = 240;
  const LONG height = -191;  // 120 x 40 x 4 x 0.01f = 191.99999
  const SIZE extent = Extent(height, "Oa");
  // Effect 3 centres the block: ax = Wt / 2, ay = trunc(Ht x 0.01f + Ht / 2).
  const auto left = [&](float x) {
    return LONG(double(kColumns) * x * 4.0 * double(0.01f) + 2.0 * kColumns) - extent.cx / 2;
  };
  const auto top = [&](float y) {
    return LONG((4.0 * kRows - double(kRows) * y * 4.0 * double(0.01f)) - 2.0 * kRows) -
           LONG(extent.cy * double(0.01f) + extent.cy * 0.5);
  };
  for (int32_t shadowAlpha : {128, 0, 255, 300, -7}) {
    Style style;
    style.text = "Oa";
    style.colour = 0x00FFFFFF;
    Block block({Const(0), Const(0), Const(1.5f), Const(-2.5f), Const(40), ConstInt(shadowAlpha)},
                style);
    Render render(kRows, kColumns);
    const std::vector<uint32_t> got = render(plugin_, 3, block.handle);
    const int32_t alpha = std::clamp(shadowAlpha, 0, 255);  // keys beyond the range: its ends
    const Reference shadow(kRows, kColumns, height, left(1.5f), top(-2.5f), "Oa", DT_CENTER);
    const Reference text(kRows, kColumns, height, left(0), top(0), "Oa", DT_CENTER);
    const std::vector<uint32_t> want = text.Over(shadow.Alone(alpha, 0), 255, 0xFFFFFF);
    ASSERT_EQ(got, want) << "shadow alpha " << shadowAlpha;
    if (shadowAlpha != 128) continue;
    // The worked values: 8 of 16 white over nothing gives 127; over a shadow of alpha 128,
    // alpha 127 and white 126; all 16 covered gives the pass's colour with its alpha.
    bool overNothing = false, overShadow = false, full = false, kept = false;
    for (int32_t r = 0; r < kRows; ++r)
      for (int32_t c = 0; c < kColumns; ++c) {
        const uint32_t px = got[size_t(r) * kColumns + size_t(c)];
        const int32_t n = text.Uncovered(r, c), s = shadow.Uncovered(r, c);
        const auto expect = [&](bool is, bool& seen, uint32_t want) {
          if (!is) return;
          seen = true;
          EXPECT_EQ(px, want) << "row " << r << " column " << c;
        };
        expect(n == 8 && s >= 15, overNothing, 0x7FFFFFFFu);
        expect(n == 8 && s == 0, overShadow, 0x7F7E7E7Eu);
        expect(n == 0, full, 0xFFFFFFFFu);
        expect(n == 15 && s >= 15, kept, 0u);
      }
    EXPECT_TRUE(overNothing && overShadow && full && kept);
  }
}

// Each odd memory row shows the title at t1 and each even row at t2; without fields every row
// shows t1, which EFFECT_FLAG_FIELD_ORDER makes T½. Both sets of bits stay inside pixels or go
// to storage of the plug-in's own when they do not fit.
TEST_F(Titles, FieldsTakeTheirRowsFromTheirOwnTimes) {
  for (int32_t columns : {64, 63, 62, 61, 6, 3, 2, 1}) {
    Style style;
    style.text = "|Fields|";
    Block block({Ramp(-40, 40), Ramp(10, -10), Const(0), Const(0), Ramp(20, 60), Const(0)}, style);
    Render render(36, columns);
    render.record.frame = IntWord(3);
    const std::vector<uint32_t> atT0 = render(plugin_, 1, block.handle);
    render.record.renderFlags = EFFECT_FLAG_FIELD_ORDER;
    const std::vector<uint32_t> atHalf = render(plugin_, 1, block.handle);
    if (columns > 2) {
      ASSERT_NE(atT0, atHalf) << columns;
    }
    for (uint32_t order : {0u, EFFECT_FLAG_FIELD_ORDER}) {
      render.record.renderFlags = EFFECT_FLAG_FIELDS | order;
      const std::vector<uint32_t> got = render(plugin_, 1, block.handle);
      for (int32_t r = 0; r < 36; ++r) {
        const bool earlier = (r % 2 == 1) == (order == 0);
        const std::vector<uint32_t>& from = earlier ? atT0 : atHalf;
        for (int32_t c = 0; c < columns; ++c)
          ASSERT_EQ(got[size_t(r) * columns + c], from[size_t(r) * columns + c])
              << "columns " << columns << " order " << order << " row " << r;
      }
    }
  }
}

// A pass stops at the row TestAbort asks it to; the text pass after a shadow pass still starts.
TEST_F(Titles, ProgressAbortAndFailedBitmaps) {
  Style style;
  style.text = "Abort";
  Block block({Const(0), Const(0), Const(2), Const(2), Const(40), ConstInt(200)}, style);
  Render render(8, 40);
  const std::vector<uint32_t> whole = render(plugin_, 3, block.handle);
  EXPECT_GT(Drawn(whole), 0u);
  harness::Progress twice;
  for (int pass = 0; pass < 2; ++pass)
    for (int32_t r = 0; r <= 8; ++r) twice.emplace_back(r, 8);
  EXPECT_EQ(Control().progress, twice);

  for (int32_t abortAt : {1, 4, 9, 10, 12}) {
    render.dest.assign(8 * 40, 0);
    std::vector<uint32_t> pixels(8 * 40);
    render.record.pixels = PtrWord(pixels.data());
    render.record.destPixels = PtrWord(render.dest.data());
    ResetControl();
    Control().abortOnCall = abortAt;
    EXPECT_EQ(plugin_(3, EFFECT_RENDER, &render.record), 0);
    harness::Progress want;
    int32_t call = 0;
    for (int pass = 0; pass < 2; ++pass) {
      int32_t r = 0;
      for (; r < 8; ++r) {
        want.emplace_back(r, 8);
        if (++call >= abortAt) break;
      }
      want.emplace_back(r, 8);
    }
    EXPECT_EQ(Control().progress, want) << "abort at call " << abortAt;
    if (abortAt == 1) {
      EXPECT_EQ(Drawn(render.dest), 0u);
    }
  }

  // No bitmap or context for a pass: it draws nothing and reports nothing; the other pass still
  // draws. The shadow pass makes a bitmap, a context and a font, in that order.
  Block noShadow({Const(0), Const(0), Const(0), Const(0), Const(40), ConstInt(200)}, style);
  const std::vector<uint32_t> textOnly = render(plugin_, 3, noShadow.handle);
  struct Failure {
    uint32_t skip;
    bool textOnly;
  } failures[] = {{0, true}, {1, true}, {3, false}, {4, false}};
  for (const Failure& f : failures) {
    PlatformFailGdiObjects(f.skip, 1);
    const std::vector<uint32_t> got = render(plugin_, 3, block.handle);
    PlatformFailGdiObjects(0, 0);
    EXPECT_EQ(Control().progress.size(), 9u) << "failing creation " << f.skip;
    EXPECT_GT(Drawn(got), 0u);
    EXPECT_EQ(got == textOnly, f.textOnly) << "failing creation " << f.skip;
  }
  EXPECT_EQ(PlatformLiveGdiObjects(), 0u);
}

TEST_F(Titles, ShadowPassesOnlyForOffsetsThatAreNotZero) {
  struct Case {
    Track x, y;
    bool shadow;
  } cases[] = {
      {Const(0), Const(0), false},
      {Const(-0.0f), Const(-0.0f), false},
      {Const(0), Const(1), true},
      {Ramp(0, 10), Const(0), true},  // zero at T0, not at T½
  };
  for (const Case& c : cases) {
    Style style;
    style.text = "Shade";
    Block block({Const(0), Const(0), c.x, c.y, Const(30), ConstInt(99)}, style);
    Render render(10, 40);
    render(plugin_, 3, block.handle);
    EXPECT_EQ(Control().progress.size(), c.shadow ? 22u : 11u);
  }
  // Effect 1: one offset for X and Y, alpha 128.
  Place place;
  place.shadow = 1;
  Style style;
  style.text = "O";
  Block block(Tracks(place), style);
  Render render(60, 120);
  const std::vector<uint32_t> got = render(plugin_, 1, block.handle);
  EXPECT_EQ(Control().progress.size(), 2u * 61);
  size_t shadowPixels = 0;
  for (uint32_t px : got) shadowPixels += (px >> 24) == 128 && (px & 0xFFFFFF) == 0;
  EXPECT_GT(shadowPixels, 0u);
}

// Blocks cut short anywhere, counts beyond the block and keys far outside the ranges: nothing is
// read outside the block, and what is not there whole takes its default.
TEST_F(Titles, BrokenBlocksAndWildKeysFallBackSoundly) {
  Place place;
  Style style;
  style.text = "Cut";
  style.unnamed = "name";
  style.justify = 2;
  const std::vector<unsigned char> whole = BlockBytes(Tracks(place), style);
  const size_t tracksEnd = 8 + 6 * 20, textStart = tracksEnd + 5 + 60 + 8;
  Render render(20, 60);
  const std::vector<uint32_t> drawn = [&] {
    Block b(whole);
    return render(plugin_, 1, b.handle);
  }();
  ASSERT_GT(Drawn(drawn), 0u);
  for (size_t cut : {size_t(0), size_t(6), size_t(30), tracksEnd, tracksEnd + 3, tracksEnd + 40,
                     textStart - 2, textStart + 2, whole.size() - 1}) {
    std::vector<unsigned char> bytes(whole.begin(), whole.begin() + ptrdiff_t(cut));
    Block b(bytes);
    const std::vector<uint32_t> got = render(plugin_, 1, b.handle);
    EXPECT_EQ(Drawn(got), 0u) << "cut at " << cut;  // no text: nothing drawn
  }
  // A face name without its NUL: the default font (all 0, Arial), the rest as stored.
  Style unnamedFace = style;
  std::memset(unnamedFace.font.lfFaceName, 'Q', LF_FACESIZE);
  unnamedFace.font.lfWeight = FW_BOLD;
  Block noNul(Tracks(place), unnamedFace);
  Block plain(Tracks(place), style);
  EXPECT_EQ(render(plugin_, 1, noNul.handle), render(plugin_, 1, plain.handle));
  // More tracks claimed than there are, and a key count past the end.
  std::vector<unsigned char> bad = whole;
  bad[4] = 200;
  Block claims(bad);
  EXPECT_EQ(Drawn(render(plugin_, 1, claims.handle)), 0u);
  bad = whole;
  bad[8] = 0xFF;
  bad[9] = 0xFF;
  Block keys(bad);
  EXPECT_EQ(Drawn(render(plugin_, 1, keys.handle)), 0u);
  // Missing tracks take 0.0: Size 0 is the platform's default font height, not 30.
  Block fewTracks({Const(0), Const(0)}, style);
  const std::vector<uint32_t> small = render(plugin_, 1, fewTracks.handle);
  EXPECT_NE(small, drawn);

  // Keys far outside the dialog's ranges, in every effect, fields on and off.
  const float wild[] = {1e30f,
                        -1e30f,
                        std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN(),
                        1e6f,
                        -3e4f};
  for (float v : wild)
    for (int32_t index = 1; index <= 3; ++index)
      for (uint32_t flags : {0u, EFFECT_FLAG_FIELDS}) {
        Style s = style;
        s.text = "Wild &F &S\nline";
        Block b({Const(v), Const(-v), Const(v), Const(v), Const(v),
                 index == 3 ? ConstInt(INT32_MIN) : Const(v)},
                s);
        render.record.renderFlags = flags;
        render(plugin_, index, b.handle);
      }
  render.record.renderFlags = 0;
  // No result image, and frames of no pixels.
  render.record.destPixels = 0;
  Block b(whole);
  render.record.hParams = b.handle;
  ResetControl();
  EXPECT_EQ(plugin_(1, EFFECT_RENDER, &render.record), 0);
  for (auto [rows, columns] : {std::pair{0, 10}, {10, 0}, {-3, 5}}) {
    Render empty(rows, columns);
    empty(plugin_, 2, b.handle);
  }
  EXPECT_EQ(PlatformLiveGdiObjects(), 0u);
}

}  // namespace
