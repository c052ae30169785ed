#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "harness.h"

using harness::Progress;

namespace {

constexpr uint32_t kAlpha = 0xC0000000u;
// Each source pixel names its own place, so a destination pixel tells where it came from.
uint32_t Source(int32_t x, int32_t y) { return kAlpha | uint32_t(y) << 12 | uint32_t(x); }

// A frame whose pixels name their places, a destination filled with `dest`, and guard words on
// both sides of the destination that no render may touch.
struct ScaleFrame {
  static constexpr size_t kGuard = 64;
  static constexpr uint32_t kGuardWord = 0x5EAFCAFEu;
  ScaleFrame(int32_t rows, int32_t columns, uint32_t dest = 0xDEADBEEFu)
      : frame(rows, columns), out(size_t(rows) * size_t(columns) + 2 * kGuard, dest) {
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t x = 0; x < columns; ++x) frame.at(y, x) = Source(x, y);
    std::fill_n(out.begin(), kGuard, kGuardWord);
    std::fill_n(out.end() - kGuard, kGuard, kGuardWord);
    frame.record.destPixels = PtrWord(out.data() + kGuard);
  }
  uint32_t dest(int32_t row, int32_t column) const {
    return out[kGuard + size_t(row) * size_t(frame.columns) + size_t(column)];
  }
  bool guardsKept() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (out[i] != kGuardWord || out[out.size() - 1 - i] != kGuardWord) return false;
    return true;
  }
  harness::Frame frame;
  std::vector<uint32_t> out;
};

// Six constant float tracks in the table's order.
HGLOBAL Values(std::initializer_list<float> values) {
  std::vector<harness::FloatKeys> tracks;
  for (float v : values) tracks.push_back({{0, v}, {1000, v}});
  return harness::MakeFloatKeyframeBlock(tracks);
}

TEST(Scale, DescribesItselfAndHandsItsTablesToTheDialog) {
  harness::Plugin plugin("scale");
  harness::ExpectDescription(
      plugin, 1,
      {.name = "Scale Image",
       .description = "This effect will Scale the input channel to another size. The center "
                      "values are where the center of the image is moved to. The center is 0,0 "
                      "the edge of the viewport is at 50,50.",
       .outputMode = OUTPUT_TO_DEST});
  harness::Frame frame(1, 1);
  EXPECT_EQ(plugin(1, EFFECT_COUNT, &frame.record), 1);
  harness::ExpectAbout(plugin, "Scale", "Video Scale effect for ZEMLO.");
  const int32_t f = PARAM_FLAG_FLOAT;
  harness::ExpectDialog(
      plugin, {.paramCount = 6,
               .min = {-150, -150, -100, -100, -50, -50},
               .max = {150, 150, 100, 100, 50, 50},
               .start = {0, 0, 0, 0, 0, 0},
               .end = {0, 0, 0, 0, 0, 0},
               .names = {"Center X", "Center Y", "Scale Width", "Scale Height", "Center in Image X",
                         "Center in Image Y"},
               .flags = {f | PARAM_FLAG_X_POSITION, f | PARAM_FLAG_Y_POSITION, f, f, f, f},
               .title = "Scale Video"});
}

// Whole maps: the source column each destination column shows and the source row each
// destination row shows (-1: transparent black), on the frame sizes of the worked values.
TEST(Scale, WorkedValues) {
  harness::Plugin plugin("scale");
  using Map = int32_t (*)(int32_t);
  const Map same = [](int32_t n) { return n; };
  struct Case {
    const char* what;
    std::vector<float> values;  // none: no block
    int32_t rows, columns;
    Map column, row;
  } cases[] = {
      {"no block: a copy", {}, 576, 720, same, same},
      {"all six 0: a copy", {0, 0, 0, 0, 0, 0}, 576, 720, same, same},
      {"Scale Width 50: the middle half fills the width",
       {0, 0, 50, 0, 0, 0},
       576,
       720,
       [](int32_t j) { return 180 + j / 2; },
       same},
      {"Scale Width -100: a third of the width, centred",
       {0, 0, -100, 0, 0, 0},
       576,
       720,
       [](int32_t j) { return j >= 240 && j <= 479 ? 3 * j - 720 : -1; },
       same},
      {"Scale Width 100: one source column over the whole width",
       {0, 0, 100, 0, 0, 0},
       576,
       720,
       [](int32_t) { return 360; },
       same},
      {"Center X 50: the centre on the right edge",
       {50, 0, 0, 0, 0, 0},
       576,
       720,
       [](int32_t j) { return j >= 360 ? j - 360 : -1; },
       same},
      {"Center in Image X -50: the left edge at the centre",
       {0, 0, 0, 0, -50, 0},
       576,
       720,
       [](int32_t j) { return j >= 360 ? j - 360 : -1; },
       same},
      {"Center Y 50: up by half the height",
       {0, 50, 0, 0, 0, 0},
       576,
       720,
       same,
       [](int32_t i) { return i >= 288 ? i - 288 : -1; }},
      {"Scale Height 50 and Center in Image Y 50: the top quarter, spread below the centre",
       {0, 0, 0, 50, 0, 50},
       576,
       720,
       same,
       [](int32_t i) { return i < 288 ? 576 - (289 - i) / 2 : -1; }},
      {"Scale Width 50 on a frame wider than 4096 columns",
       {0, 0, 50, 0, 0, 0},
       3,
       5000,
       [](int32_t j) { return 1250 + j / 2; },
       same},
      {"half a pixel: columns 0 and 1 both show column 0",
       {0.5f, 0, 0, 0, 0, 0},
       3,
       100,
       [](int32_t j) { return j == 0 ? 0 : j - 1; },
       same},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScaleFrame f(c.rows, c.columns);
    if (!c.values.empty())
      f.frame.record.hParams =
          Values({c.values[0], c.values[1], c.values[2], c.values[3], c.values[4], c.values[5]});
    const std::vector<uint32_t> source = f.frame.pixels;
    EXPECT_EQ(harness::Render(plugin, f.frame), 0);
    EXPECT_EQ(f.frame.pixels, source);  // only read
    EXPECT_EQ(f.frame.record.renderFlags, 0u);
    EXPECT_TRUE(f.guardsKept());
    for (int32_t i = 0; i < c.rows; ++i) {
      for (int32_t j = 0; j < c.columns; ++j) {
        const int32_t x = c.column(j), y = c.row(i);
        const uint32_t want = x < 0 || y < 0 ? 0 : Source(x, y);
        ASSERT_EQ(f.dest(i, j), want) << "row " << i << " column " << j;
      }
    }
    if (f.frame.record.hParams) GlobalFree(f.frame.record.hParams);
  }
}

// Scale Width and Height -30 give a step of 1.6 held as the float 1.60000002; each position is
// that float times a double difference, stored as a float and only then truncated. Kept as a
// double the step gives 8 at column 140; the position kept as a double gives 103 at column 200,
// where its float is 104 (a tie, rounded to even).
TEST(Scale, PositionsAreFloatsBeforeTheyAreTruncated) {
  harness::Plugin plugin("scale");
  ScaleFrame f(576, 720);
  f.frame.record.hParams = Values({0, 0, -30, -30, 0, 0});
  harness::Render(plugin, f.frame);
  const struct {
    int32_t destination, source;
  } columns[] = {{134, -1},  {135, 0},   {140, 7},   {145, 15}, {200, 104},
                 {205, 112}, {360, 360}, {584, 718}, {585, -1}},
    rows[] = {{107, -1}, {108, 0},   {113, 7},   {118, 15}, {153, 72},
              {158, 80}, {288, 288}, {467, 574}, {468, -1}};
  for (const auto& r : rows) {
    for (const auto& c : columns) {
      const uint32_t want = r.source < 0 || c.source < 0 ? 0 : Source(c.source, r.source);
      EXPECT_EQ(f.dest(r.destination, c.destination), want)
          << "row " << r.destination << " column " << c.destination;
    }
  }
  GlobalFree(f.frame.record.hParams);
}

// One time for the whole frame: T½ when EFFECT_FLAG_FIELD_ORDER is set, else T0. Center X runs
// from 0 to 20 over the effect, so at frame 0 of 10 it is 0 at T0 and 1 at T½ (one column right
// on a frame 100 wide).
TEST(Scale, TheWholeFrameTakesOneTime) {
  harness::Plugin plugin("scale");
  const struct {
    uint32_t flags;
    int32_t shift;
  } cases[] = {{0, 0},
               {EFFECT_FLAG_FIELDS, 0},
               {EFFECT_FLAG_FIELD_ORDER, 1},
               {EFFECT_FLAG_FIELDS | EFFECT_FLAG_FIELD_ORDER, 1}};
  for (const auto& c : cases) {
    ScaleFrame f(4, 100);
    f.frame.SetTime(0, 10);
    f.frame.record.renderFlags = c.flags;
    f.frame.record.hParams = harness::MakeFloatKeyframeBlock({{{0, 0.0f}, {1000, 20.0f}},
                                                              {{0, 0}, {1000, 0}},
                                                              {{0, 0}, {1000, 0}},
                                                              {{0, 0}, {1000, 0}},
                                                              {{0, 0}, {1000, 0}},
                                                              {{0, 0}, {1000, 0}}});
    harness::Render(plugin, f.frame);
    for (int32_t i = 0; i < 4; ++i)
      for (int32_t j = 0; j < 100; ++j)
        ASSERT_EQ(f.dest(i, j), j < c.shift ? 0 : Source(j - c.shift, i))
            << "flags " << c.flags << " row " << i << " column " << j;
    EXPECT_EQ(f.frame.record.renderFlags, c.flags);
    GlobalFree(f.frame.record.hParams);
  }
}

// ProgressIndicate and then TestAbort bound, and the module released; progress before each row and
// once more where the loop ended; an abort leaves that row and the rows above as destPixels held
// them; without callbacks every row is drawn and nothing reported.
TEST(Scale, ProgressAbortAndEmptyFrames) {
  harness::Plugin plugin("scale");
  for (int32_t abortRow : {0, 2, -1}) {
    ScaleFrame f(4, 3, 0x12345678u);
    ResetControl();
    Control().abortOnCall = abortRow + 1;
    f.frame.record.pixels = PtrWord(f.frame.pixels.data());
    EXPECT_EQ(plugin(1, EFFECT_RENDER, &f.frame.record), 0);
    const int32_t end = abortRow < 0 ? 4 : abortRow;
    for (int32_t i = 0; i < 4; ++i)
      for (int32_t j = 0; j < 3; ++j)
        EXPECT_EQ(f.dest(i, j), i < end ? Source(j, i) : 0x12345678u)
            << "abort at " << abortRow << " row " << i;
    Progress want;
    for (int32_t i = 0; i <= end && i < 4; ++i) want.emplace_back(i, 4);
    want.emplace_back(end, 4);
    EXPECT_EQ(Control().progress, want) << "abort at " << abortRow;
    EXPECT_EQ(Control().lookups, (std::vector<std::string>{"ProgressIndicate", "TestAbort"}));
    EXPECT_EQ(Control().unloads, Control().loads);
  }

  ScaleFrame quiet(3, 2);
  quiet.frame.hostDir = harness::EmptyHostDir();
  harness::Render(plugin, quiet.frame);
  EXPECT_TRUE(Control().progress.empty());
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 2; ++j) EXPECT_EQ(quiet.dest(i, j), Source(j, i));

  for (int32_t rows : {0, -3}) {
    ScaleFrame empty(0, 5);
    empty.frame.record.rows = IntWord(rows);
    harness::Render(plugin, empty.frame);
    EXPECT_EQ(Control().progress, (Progress{{0, rows}}));
    EXPECT_TRUE(empty.guardsKept());
  }
}

// Keys a fuzzer writes: NaN, infinities and values far past the dialog's ranges, in every track.
// The render ends, converts nothing out of range (the sanitizer leg checks), writes only the
// frame and shows in each pixel transparent black or a pixel of the source; a NaN shows nothing.
TEST(Scale, KeysFarOutsideTheRangesStayInsideTheFrame) {
  harness::Plugin plugin("scale");
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kMax = std::numeric_limits<float>::max();
  const float extremes[] = {kNaN, kInf, -kInf, kMax, -kMax, 3e9f, -3e9f, 1e7f, -101.0f, 250.0f};
  for (int32_t track = 0; track < 6; ++track) {
    for (float extreme : extremes) {
      float values[6] = {0, 0, 0, 0, 0, 0};
      values[track] = extreme;
      ScaleFrame f(7, 9);
      f.frame.record.hParams =
          Values({values[0], values[1], values[2], values[3], values[4], values[5]});
      harness::Render(plugin, f.frame);
      EXPECT_TRUE(f.guardsKept());
      for (int32_t i = 0; i < 7; ++i) {
        for (int32_t j = 0; j < 9; ++j) {
          const uint32_t p = f.dest(i, j);
          EXPECT_TRUE(p == 0 || (!std::isnan(extreme) && p >> 24 == kAlpha >> 24 &&
                                 (p & 0xFFF) < 9 && (p >> 12 & 0xFFF) < 7))
              << "track " << track + 1 << " value " << extreme << " gives " << std::hex << p;
        }
      }
      GlobalFree(f.frame.record.hParams);
    }
  }
}

}  // namespace
