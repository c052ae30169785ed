#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "harness.h"

using harness::Progress;

namespace {

// Rows rowLo to rowHi, both included, and within them columns colLo up to colHi - 1 are kept.
struct Kept {
  int32_t rowLo, rowHi, colLo, colHi;
  bool has(int32_t row, int32_t column) const {
    return row >= rowLo && row <= rowHi && column >= colLo && column < colHi;
  }
};
constexpr Kept kNothing = {1, 0, 0, 0};

uint32_t Picture(int32_t row, int32_t column) {
  return 0x80000000u | uint32_t(row) << 12 | uint32_t(column) | 1u << 11;  // never 0
}

// A frame of the picture inside guard words that no render may touch.
struct CropFrame {
  static constexpr int32_t kGuardRows = 2;
  static constexpr uint32_t kGuardWord = 0x5EAFCAFEu;
  CropFrame(int32_t rows, int32_t columns)
      : frame(rows + 2 * kGuardRows, columns, kGuardWord), rows(rows) {
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t j = 0; j < columns; ++j) at(i, j) = Picture(i, j);
    frame.record.rows = IntWord(rows);
  }
  uint32_t* data() { return frame.pixels.data() + size_t(kGuardRows) * size_t(frame.columns); }
  uint32_t& at(int32_t row, int32_t column) { return frame.at(row + kGuardRows, column); }
  // Renders with the frame's pixels inside the guards.
  int32_t Render(const harness::Plugin& plugin) {
    ResetControl();
    frame.record.pixels = PtrWord(data());
    frame.record.hostDir = PtrWord(frame.hostDir.c_str());
    return plugin(1, EFFECT_RENDER, &frame.record);
  }
  bool guardsKept() {
    for (int32_t g = 0; g < kGuardRows; ++g)
      for (int32_t j = 0; j < frame.columns; ++j)
        if (frame.at(g, j) != kGuardWord || frame.at(rows + kGuardRows + g, j) != kGuardWord)
          return false;
    return true;
  }
  harness::Frame frame;
  int32_t rows;
};

HGLOBAL Values(float centerX, float centerY, float sizeX, float sizeY) {
  std::vector<harness::FloatKeys> tracks;
  for (float v : {centerX, centerY, sizeX, sizeY}) tracks.push_back({{0, v}, {1000, v}});
  return harness::MakeFloatKeyframeBlock(tracks);
}

TEST(Crop, DescribesItselfAndHandsItsTablesToTheDialog) {
  harness::Plugin plugin("crop");
  const char kDescription[] =
      "This effect will crop the input channel to a smaller size. The center values are the "
      "center of the cropped region. The center is 0,0 the edge of the image is at 50,50. The "
      "Crop Size values are the distance from the crop center to the edges of the area to be "
      "croppped. 0 is no crop area, 100 is the entire image area.";
  const EffectInfo info =
      harness::ExpectDescription(plugin, 1, {.name = "Crop Image", .description = kDescription});
  EXPECT_EQ(GlobalSize(GlobalHandle(WordPtr<const void>(info.name))), 22u);
  EXPECT_EQ(GlobalSize(GlobalHandle(WordPtr<const void>(info.description))), 327u);
  harness::Frame frame(1, 1);
  EXPECT_EQ(plugin(1, EFFECT_COUNT, &frame.record), 1);
  harness::ExpectAbout(plugin, "Crop", "Video Crop effect for ZEMLO.");
  const int32_t f = PARAM_FLAG_FLOAT;
  harness::ExpectDialog(
      plugin, {.paramCount = 4,
               .min = {-150, -150, 0, 0, 0, 0},
               .max = {150, 150, 100, 100, 0, 0},
               .start = {0, 0, 50, 50, 0, 0},
               .end = {0, 0, 50, 50, 0, 0},
               .names = {"Center X", "Center Y", "Crop area size X", "Crop area size Y", "", ""},
               .flags = {f | PARAM_FLAG_X_POSITION, f | PARAM_FLAG_Y_POSITION, f, f, 0, 0},
               .title = "Crop Video"});
}

// What each row parity keeps on 640 x 480. The even rows of an interlaced frame take rectangle B,
// whose bounds are rounded differently: its width stays a double (so 160 to 478 at the default
// sizes), its centre row becomes a float. Center X below runs from 0 to 20 over the effect:
// at frame 0 of 10 it is 0 at T0 and 1 at T½ (columns 166 to 485).
TEST(Crop, WorkedValues) {
  harness::Plugin plugin("crop");
  const HGLOBAL moving = harness::MakeFloatKeyframeBlock({{{0, 0.0f}, {1000, 20.0f}},
                                                          {{0, 0}, {1000, 0}},
                                                          {{0, 50}, {1000, 50}},
                                                          {{0, 50}, {1000, 50}}});
  const HGLOBAL centresOnly =
      harness::MakeFloatKeyframeBlock({{{0, 0}, {1000, 0}}, {{0, 0}, {1000, 0}}});
  const uint32_t fields = EFFECT_FLAG_FIELDS, order = EFFECT_FLAG_FIELD_ORDER;
  const Kept defaults = {120, 359, 160, 480}, defaultsB = {120, 359, 160, 479};
  const Kept at0 = defaults, atHalf = {120, 359, 166, 486};
  struct Case {
    const char* what;
    std::optional<std::array<float, 4>> values;  // none: the block below
    HGLOBAL block;
    uint32_t flags;
    Kept odd, even;
  } cases[] = {
      {"defaults", std::array{0.f, 0.f, 50.f, 50.f}, 0, 0, defaults, defaults},
      {"defaults, interlaced", std::array{0.f, 0.f, 50.f, 50.f}, 0, fields, defaults, defaultsB},
      {"sizes 100", std::array{0.f, 0.f, 100.f, 100.f}, 0, 0, {0, 479, 0, 640}, {0, 479, 0, 640}},
      {"sizes 100, interlaced: the even rows lose column 639",
       std::array{0.f, 0.f, 100.f, 100.f},
       0,
       fields,
       {0, 479, 0, 640},
       {0, 479, 0, 639}},
      {"Center X 50: colHi clamped",
       std::array{50.f, 0.f, 50.f, 50.f},
       0,
       0,
       {120, 359, 479, 640},
       {120, 359, 479, 640}},
      {"Center X -150: all left of the frame", std::array{-150.f, 0.f, 50.f, 50.f}, 0, fields,
       kNothing, kNothing},
      {"Center Y 25: rowLo from the height as a float",
       std::array{0.f, 25.f, 50.f, 50.f},
       0,
       0,
       {239, 479, 160, 480},
       {239, 479, 160, 480}},
      {"Center Y -25, interlaced: B's centre row as a float",
       std::array{0.f, -25.f, 50.f, 50.f},
       0,
       fields,
       {0, 240, 160, 480},
       {0, 239, 160, 479}},
      {"sizes 0", std::array{0.f, 0.f, 0.f, 0.f}, 0, 0, kNothing, kNothing},
      {"no block", std::nullopt, 0, 0, kNothing, kNothing},
      {"no block, interlaced", std::nullopt, 0, fields | order, kNothing, kNothing},
      {"no size tracks", std::nullopt, centresOnly, 0, kNothing, kNothing},
      {"moving, drawn whole at T0", std::nullopt, moving, 0, at0, at0},
      {"moving, field order only: all at T½", std::nullopt, moving, order, atHalf, atHalf},
      {"moving, interlaced: even rows at T½", std::nullopt, moving, fields, at0, atHalf},
      {"moving, interlaced, field order: odd rows at T½, even rows B at T0", std::nullopt, moving,
       fields | order, atHalf, defaultsB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CropFrame f(480, 640);
    f.frame.record.hParams =
        c.values ? Values((*c.values)[0], (*c.values)[1], (*c.values)[2], (*c.values)[3]) : c.block;
    f.frame.record.renderFlags = c.flags;
    EXPECT_EQ(f.Render(plugin), 0);
    EXPECT_EQ(f.frame.record.renderFlags, c.flags);
    EXPECT_TRUE(f.guardsKept());
    for (int32_t i = 0; i < 480; ++i) {
      const Kept& kept = i % 2 ? c.odd : c.even;
      for (int32_t j = 0; j < 640; ++j)
        ASSERT_EQ(f.at(i, j), kept.has(i, j) ? Picture(i, j) : 0u)
            << "row " << i << " column " << j;
    }
    if (c.values) GlobalFree(f.frame.record.hParams);
  }
  GlobalFree(moving);
  GlobalFree(centresOnly);
}

// ProgressIndicate and then TestAbort bound, and the module released; progress before each row and
// once more where the loop ended; an abort stops before the aborted row is touched; without
// callbacks every row is done and nothing is reported.
TEST(Crop, ProgressAbortAndEmptyFrames) {
  harness::Plugin plugin("crop");
  for (int32_t abortRow : {0, 2, -1}) {
    CropFrame f(4, 3);
    f.frame.record.hParams = Values(0, 0, 0, 0);  // clears every row it reaches
    ResetControl();
    Control().abortOnCall = abortRow + 1;
    f.frame.record.pixels = PtrWord(f.data());
    EXPECT_EQ(plugin(1, EFFECT_RENDER, &f.frame.record), 0);
    const int32_t end = abortRow < 0 ? 4 : abortRow;
    for (int32_t i = 0; i < 4; ++i)
      for (int32_t j = 0; j < 3; ++j)
        EXPECT_EQ(f.at(i, j), i < end ? 0u : Picture(i, j)) << "abort at " << abortRow;
    Progress want;
    for (int32_t i = 0; i <= end && i < 4; ++i) want.emplace_back(i, 4);
    want.emplace_back(end, 4);
    EXPECT_EQ(Control().progress, want) << "abort at " << abortRow;
    EXPECT_EQ(Control().lookups, (std::vector<std::string>{"ProgressIndicate", "TestAbort"}));
    EXPECT_EQ(Control().unloads, Control().loads);
    GlobalFree(f.frame.record.hParams);
  }

  CropFrame quiet(3, 2);
  quiet.frame.hostDir = harness::EmptyHostDir();
  quiet.Render(plugin);
  EXPECT_TRUE(Control().progress.empty());
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 2; ++j) EXPECT_EQ(quiet.at(i, j), 0u);

  for (int32_t rows : {0, -2}) {
    CropFrame empty(0, 5);
    empty.frame.record.rows = IntWord(rows);
    empty.Render(plugin);
    EXPECT_EQ(Control().progress, (Progress{{0, rows}}));
    EXPECT_TRUE(empty.guardsKept());
  }
}

// Keys a fuzzer writes: NaN, infinities and values far past the dialog's ranges, in every track
// and at both field times. The render ends, converts nothing out of range (the sanitizer leg
// checks), writes only the frame and leaves each pixel as it was or 0; a NaN keeps nothing.
TEST(Crop, KeysFarOutsideTheRangesStayInsideTheFrame) {
  harness::Plugin plugin("crop");
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kMax = std::numeric_limits<float>::max();
  const float extremes[] = {kNaN, kInf, -kInf, kMax, -kMax, 3e9f, -3e9f, -50.0f, 1e7f};
  for (int32_t track = 0; track < 4; ++track) {
    for (float extreme : extremes) {
      for (uint32_t flags : {0u, EFFECT_FLAG_FIELDS}) {
        float values[4] = {0, 0, 50, 50};
        values[track] = extreme;
        CropFrame f(6, 7);
        f.frame.record.hParams = Values(values[0], values[1], values[2], values[3]);
        f.frame.record.renderFlags = flags;
        f.Render(plugin);
        EXPECT_TRUE(f.guardsKept());
        for (int32_t i = 0; i < 6; ++i)
          for (int32_t j = 0; j < 7; ++j)
            EXPECT_TRUE(f.at(i, j) == 0 || (f.at(i, j) == Picture(i, j) && !std::isnan(extreme)))
                << "track " << track + 1 << " value " << extreme;
        GlobalFree(f.frame.record.hParams);
      }
    }
  }
}

}  // namespace
