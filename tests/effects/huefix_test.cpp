#include <gtest/gtest.h>

#include "harness.h"

using harness::Argb;

namespace {

using Progress = std::vector<std::pair<int32_t, int32_t>>;

std::string boxText, boxCaption;
int RecordBox(HWND, LPCSTR text, LPCSTR caption, UINT) {
  boxText = text;
  boxCaption = caption;
  return IDOK;
}

// The three passes, one pixel at a time: blue-yellow, then green-magenta, then red-cyan.
uint32_t Expected(uint32_t pixel, int32_t redCyan, int32_t greenMagenta, int32_t blueYellow) {
  uint32_t c[3] = {(pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255};  // r, g, b
  const int32_t values[3] = {blueYellow, greenMagenta, redCyan};
  const int primaries[3] = {2, 1, 0};
  for (int pass = 0; pass < 3; ++pass) {
    const bool positive = values[pass] > 0;
    const uint32_t k = uint32_t(positive ? values[pass] : -values[pass]) * 255 / 100;
    for (int i = 0; i < 3; ++i) {
      const bool rises = (i == primaries[pass]) == positive;
      c[i] = rises ? c[i] + (((255 - c[i]) * k) >> 8) : c[i] - ((k * c[i]) >> 8);
    }
  }
  return (pixel & 0xFF000000u) | (c[0] << 16) | (c[1] << 8) | c[2];
}

TEST(Huefix, DescribesItselfAndHandsItsTablesToTheDialog) {
  harness::Plugin plugin("huefix");
  EffectInfo info{};
  ASSERT_EQ(plugin(1, EFFECT_INFO, &info), 0);
  EXPECT_STREQ(WordPtr<const char>(info.name), "Color Correction");
  EXPECT_STREQ(
      WordPtr<const char>(info.description),
      "This video effect will allow the user to add or remove certain colors from the image.");
  EXPECT_EQ(info.effectKind, 1u);
  EXPECT_EQ(info.inputCount, 1u);
  EXPECT_EQ(info.outputMode, 2u);
  EXPECT_EQ(info.hasIcon, 1u);

  harness::Frame frame(1, 1);
  EXPECT_EQ(plugin(1, EFFECT_COUNT, &frame.record), 1);
  PlatformSetMessageBoxHandler(RecordBox);
  EXPECT_EQ(plugin(1, EFFECT_ABOUT, &frame.record), 0);
  PlatformSetMessageBoxHandler(nullptr);
  EXPECT_EQ(boxCaption, "Color Correction");
  EXPECT_EQ(boxText.rfind("Video Color Correction.\n\n", 0), 0u);

  ResetControl();
  EXPECT_EQ(plugin(1, EFFECT_SETPARAMS, &frame.record), 0);
  ASSERT_EQ(Control().dialogCalls.size(), 1u);
  const TestDialogCall& call = Control().dialogCalls[0];
  EXPECT_EQ(call.paramCount, 3);
  EXPECT_EQ(call.minValues, (std::vector<int32_t>{-100, -100, -100, 0, 0, 0}));
  EXPECT_EQ(call.maxValues, (std::vector<int32_t>{100, 100, 100, 0, 0, 0}));
  EXPECT_EQ(call.startValues, (std::vector<int32_t>(6, 0)));
  EXPECT_EQ(call.endValues, (std::vector<int32_t>(6, 0)));
  EXPECT_EQ(call.paramNames, (std::vector<std::string>{"Red - Cyan", "Green - Magenta",
                                                       "Blue - Yellow", " ", " ", ""}));
  EXPECT_EQ(call.paramFlags, (std::vector<int32_t>(6, 0)));
  EXPECT_EQ(call.title, "Color Correction");
  EXPECT_EQ(call.hParams, &frame.record.hParams);
  EXPECT_EQ(Control().unloads, Control().loads);
}

TEST(Huefix, WorkedValues) {
  harness::Plugin plugin("huefix");
  struct Case {
    int32_t redCyan, greenMagenta, blueYellow;
    uint32_t in, out;
  } cases[] = {
      {100, 0, 0, Argb(0x12, 0, 255, 255), Argb(0x12, 254, 1, 1)},
      {50, 0, 0, Argb(0x80, 128, 128, 128), Argb(0x80, 191, 65, 65)},
      {20, -30, 40, Argb(0xFF, 100, 150, 200), Argb(0xFF, 145, 52, 185)},  // blue-yellow first
      {-100, 0, 0, Argb(0x00, 255, 0, 0), Argb(0x00, 1, 254, 254)},
      {0, 0, 0, Argb(0x34, 1, 128, 254), Argb(0x34, 1, 128, 254)},
  };
  for (const Case& c : cases) {
    harness::Frame frame(2, 3, c.in);
    frame.record.hParams = harness::ConstantBlock({c.redCyan, c.greenMagenta, c.blueYellow});
    EXPECT_EQ(harness::Render(plugin, frame), 0);
    for (uint32_t p : frame.pixels)
      EXPECT_EQ(p, c.out) << c.redCyan << " " << c.greenMagenta << " " << c.blueYellow;
    EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
    GlobalFree(frame.record.hParams);
  }
}

// Every value of every channel under several settings, in rows of every length up to eight and
// an odd long one, so every lane and every tail is covered.
TEST(Huefix, EveryChannelValueMatchesTheRule) {
  harness::Plugin plugin("huefix");
  const int32_t settings[][3] = {{100, 100, 100}, {-100, -100, -100}, {1, -1, 0},  {37, -62, 99},
                                 {-50, 50, -50},  {0, 100, -100},     {-13, 0, 71}};
  for (const auto& s : settings) {
    for (int32_t columns : {1, 2, 3, 4, 5, 6, 7, 8, 257}) {
      harness::Frame frame(1024 / columns + 1, columns);
      for (uint32_t i = 0; i < frame.pixels.size(); ++i)
        frame.pixels[i] = Argb(i * 13 & 255, i & 255, (i * 3 + 5) & 255, (i * 7 + (i >> 8)) & 255);
      frame.record.hParams = harness::ConstantBlock({s[0], s[1], s[2]});
      harness::Render(plugin, frame);
      for (uint32_t i = 0; i < frame.pixels.size(); ++i) {
        const uint32_t in =
            Argb(i * 13 & 255, i & 255, (i * 3 + 5) & 255, (i * 7 + (i >> 8)) & 255);
        ASSERT_EQ(frame.pixels[i], Expected(in, s[0], s[1], s[2]))
            << s[0] << " " << s[1] << " " << s[2] << " columns " << columns << " at " << i;
      }
      GlobalFree(frame.record.hParams);
    }
  }
}

TEST(Huefix, ValuesAreEvaluatedAtTheFrameTimeForBothFields) {
  harness::Plugin plugin("huefix");
  // Red-cyan 0 to 100 over the effect: frame 7 of 10 gives 69 on every row; a missing track is 0.
  harness::Frame frame(4, 3, Argb(9, 100, 150, 200));
  frame.SetTime(7, 10);
  frame.record.renderFlags = EFFECT_FLAG_FIELDS;
  frame.record.hParams =
      harness::MakeKeyframeBlock({{{0, 0}, {1000, 100}}, {{0, -40}, {1000, -40}}});
  EXPECT_EQ(harness::Render(plugin, frame), 0);
  for (uint32_t p : frame.pixels) EXPECT_EQ(p, Expected(Argb(9, 100, 150, 200), 69, -40, 0));
  EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_FIELDS | EFFECT_FLAG_ALPHA_KEPT);
  GlobalFree(frame.record.hParams);

  harness::Frame unkeyed(2, 5, Argb(4, 250, 3, 129));
  EXPECT_EQ(harness::Render(plugin, unkeyed), 0);
  for (uint32_t p : unkeyed.pixels) EXPECT_EQ(p, Argb(4, 250, 3, 129));
  EXPECT_EQ(Control().progress, (Progress{{0, 2}, {1, 2}, {2, 2}}));
  EXPECT_EQ(unkeyed.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
}

// Values beyond the dialog's range act as its ends; nothing overflows and alpha stays.
TEST(Huefix, ValuesBeyondTheRangeActAsItsEnds) {
  harness::Plugin plugin("huefix");
  const int32_t values[][3] = {{1000, -1000, INT32_MAX}, {INT32_MIN, 101, -101}};
  const int32_t ends[][3] = {{100, -100, 100}, {-100, 100, -100}};
  for (int i = 0; i < 2; ++i) {
    harness::Frame frame(1, 5, Argb(77, 200, 100, 0));
    frame.record.hParams = harness::ConstantBlock({values[i][0], values[i][1], values[i][2]});
    harness::Render(plugin, frame);
    for (uint32_t p : frame.pixels)
      EXPECT_EQ(p, Expected(Argb(77, 200, 100, 0), ends[i][0], ends[i][1], ends[i][2]));
    GlobalFree(frame.record.hParams);
  }
}

// An abort answered at row r leaves rows r and above as they were; rows 0 reports (0, 0) only.
TEST(Huefix, AbortAndEmptyFrames) {
  harness::Plugin plugin("huefix");
  for (int32_t abortRow : {0, 1, 2, -1}) {
    harness::Frame frame(3, 5, Argb(7, 0, 255, 255));
    frame.record.hParams = harness::ConstantBlock({100, 0, 0});
    ResetControl();
    Control().abortOnCall = abortRow + 1;
    frame.record.pixels = PtrWord(frame.pixels.data());
    EXPECT_EQ(plugin(1, EFFECT_RENDER, &frame.record), 0);
    for (int32_t row = 0; row < 3; ++row)
      for (int32_t column = 0; column < 5; ++column)
        EXPECT_EQ(frame.at(row, column),
                  row < abortRow || abortRow < 0 ? Argb(7, 254, 1, 1) : Argb(7, 0, 255, 255))
            << "abort at " << abortRow << " row " << row;
    EXPECT_EQ(Control().progress.back(),
              abortRow < 0 ? std::make_pair(3, 3) : std::make_pair(abortRow, 3));
    EXPECT_EQ(Control().progress.size(), abortRow < 0 ? 4u : size_t(abortRow + 1));
    EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
    GlobalFree(frame.record.hParams);
  }
  harness::Frame empty(0, 4);
  EXPECT_EQ(harness::Render(plugin, empty), 0);
  EXPECT_EQ(Control().progress, (Progress{{0, 0}}));
}

}  // namespace
