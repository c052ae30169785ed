#include <gtest/gtest.h>

#include <algorithm>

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

uint32_t Expected(uint32_t p) {
  const uint32_t m = std::max({(p >> 16) & 255, (p >> 8) & 255, p & 255});
  return Argb(p >> 24, m, m, m);
}

TEST(Graytone, DescribesItselfAndHasNoDialog) {
  harness::Plugin plugin("graytone");
  EffectInfo info{};
  ASSERT_EQ(plugin(1, EFFECT_INFO, &info), 0);
  EXPECT_STREQ(WordPtr<const char>(info.name), "Black and White");
  EXPECT_STREQ(WordPtr<const char>(info.description),
               "This video effect will transform a color image into a grayscale image.");
  EXPECT_EQ(info.effectKind, 1u);
  EXPECT_EQ(info.inputCount, 1u);
  EXPECT_EQ(info.outputMode, 2u);
  EXPECT_EQ(info.hasIcon, 1u);

  harness::Frame frame(1, 1);
  PlatformSetMessageBoxHandler(RecordBox);
  EXPECT_EQ(plugin(1, EFFECT_ABOUT, &frame.record), 0);
  PlatformSetMessageBoxHandler(nullptr);
  EXPECT_EQ(boxCaption, "Black and White");
  EXPECT_EQ(boxText.rfind("Convert to Black and White\n\n", 0), 0u);

  // EFFECT_SETPARAMS returns at once: the callback module is not even loaded.
  ResetControl();
  frame.record.hParams = 0x1234;
  EXPECT_EQ(plugin(1, EFFECT_SETPARAMS, &frame.record), 0);
  EXPECT_EQ(Control().loads, 0);
  EXPECT_TRUE(Control().dialogCalls.empty());
  EXPECT_EQ(frame.record.hParams, 0x1234u);
}

TEST(Graytone, WorkedValues) {
  harness::Plugin plugin("graytone");
  const struct {
    uint32_t in, out;
  } cases[] = {
      {Argb(128, 255, 0, 0), Argb(128, 255, 255, 255)},
      {Argb(0, 32, 64, 96), Argb(0, 96, 96, 96)},
      {Argb(255, 1, 200, 3), Argb(255, 200, 200, 200)},
      {Argb(7, 77, 77, 77), Argb(7, 77, 77, 77)},
      {Argb(0, 0, 0, 0), Argb(0, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    harness::Frame frame(2, 3, c.in);
    EXPECT_EQ(harness::Render(plugin, frame), 0);
    for (uint32_t p : frame.pixels) EXPECT_EQ(p, c.out) << std::hex << c.in;
    EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
  }
}

// Many pixels in rows of every length up to eight and an odd long one, against the rule; the
// result is the same at any time, with any parameter block and any flags.
TEST(Graytone, EveryPixelMatchesTheRuleAtAnyTime) {
  harness::Plugin plugin("graytone");
  const HGLOBAL block = harness::ConstantBlock({100, 100});
  for (int32_t columns : {1, 2, 3, 4, 5, 6, 7, 8, 1031}) {
    for (int32_t time : {0, 7, 11}) {
      harness::Frame frame(4099 / columns + 1, columns);
      uint32_t x = 99;
      for (uint32_t& p : frame.pixels) p = x = x * 1664525u + 1013904223u;
      const std::vector<uint32_t> source = frame.pixels;
      frame.SetTime(time, 10);
      frame.record.hParams = time ? block : 0;
      frame.record.renderFlags = time ? EFFECT_FLAG_FIELDS : 0;
      harness::Render(plugin, frame);
      for (size_t i = 0; i < source.size(); ++i)
        ASSERT_EQ(frame.pixels[i], Expected(source[i])) << "columns " << columns << " at " << i;
    }
  }
  GlobalFree(block);
}

TEST(Graytone, AbortAndEmptyFrames) {
  harness::Plugin plugin("graytone");
  for (int32_t abortRow : {0, 1, 2, -1}) {
    harness::Frame frame(3, 5, Argb(7, 10, 20, 30));
    ResetControl();
    Control().abortOnCall = abortRow + 1;
    frame.record.pixels = PtrWord(frame.pixels.data());
    EXPECT_EQ(plugin(1, EFFECT_RENDER, &frame.record), 0);
    for (int32_t row = 0; row < 3; ++row)
      for (int32_t column = 0; column < 5; ++column)
        EXPECT_EQ(frame.at(row, column),
                  row < abortRow || abortRow < 0 ? Argb(7, 30, 30, 30) : Argb(7, 10, 20, 30))
            << "abort at " << abortRow << " row " << row;
    EXPECT_EQ(Control().progress.back(),
              abortRow < 0 ? std::make_pair(3, 3) : std::make_pair(abortRow, 3));
    EXPECT_EQ(Control().progress.size(), abortRow < 0 ? 4u : size_t(abortRow + 1));
    EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
  }
  harness::Frame empty(0, 4);
  EXPECT_EQ(harness::Render(plugin, empty), 0);
  EXPECT_EQ(Control().progress, (Progress{{0, 0}}));
}

}  // namespace
