#include <gtest/gtest.h>

#include "harness.h"

using harness::Argb;
using harness::Progress;

namespace {

// The channel rule: a value below 256 replaces the channel, 256 keeps it.
uint32_t Expected(uint32_t p, int32_t red, int32_t green, int32_t blue, int32_t alpha) {
  const auto channel = [p](int32_t value, int shift) {
    return value < 256 ? uint32_t(value) : (p >> shift) & 255;
  };
  return Argb(channel(alpha, 24), channel(red, 16), channel(green, 8), channel(blue, 0));
}

TEST(Chanfill, DescribesItselfAndHandsItsTablesToTheDialog) {
  harness::Plugin plugin("chanfill");
  harness::ExpectDescription(
      plugin, 1,
      {"Set Channel Values",
       "This video effect will allow the setting of each channel's value. For example you could "
       "set the alpha channel to fully opac without changing the red, green, or blue channels. "
       "Likewise you could set all the channels and get a solid color."});
  harness::ExpectAbout(plugin, "Set Values", "Set Channel values.");
  harness::ExpectDialog(
      plugin, {.paramCount = 4,
               .min = {0, 0, 0, 0, 0, 0},
               .max = {256, 256, 256, 256, 0, 0},
               .start = {256, 256, 256, 0, 0, 0},
               .end = {256, 256, 256, 0, 0, 0},
               .names = {"Red [256 is don't change]", "Green [256 is don't change]",
                         "Blue [256 is don't change]", "Alpha [256 is don't change]", "", ""},
               .flags = {PARAM_FLAG_RED, PARAM_FLAG_GREEN, PARAM_FLAG_BLUE, 0, 0, 0},
               .title = "Set Channel Values"});
}

// Each case: the block (0 for none), a pixel and what it becomes; whether the flag gets set. The
// flags that were there stay.
TEST(Chanfill, WorkedValues) {
  harness::Plugin plugin("chanfill");
  const uint32_t in = Argb(0x80, 10, 20, 30);
  struct Case {
    const char* what;
    HGLOBAL block;
    uint32_t out;
    bool alphaKept;
  } cases[] = {
      {"no block", 0, 0, false},
      {"default keys", harness::ConstantBlock({256, 256, 256, 0}), Argb(0, 10, 20, 30), false},
      {"black, alpha kept", harness::ConstantBlock({0, 0, 0, 256}), Argb(0x80, 0, 0, 0), true},
      {"solid colour", harness::ConstantBlock({255, 1, 128, 255}), Argb(255, 255, 1, 128), false},
      {"green only", harness::ConstantBlock({256, 99, 256, 256}), Argb(0x80, 10, 99, 30), true},
      {"no tracks 3 and 4: blue and alpha 0", harness::ConstantBlock({256, 256}),
       Argb(0, 10, 20, 0), false},
      {"unlockable block", 0xDEAD0, 0, false},
  };
  for (const Case& c : cases) {
    harness::Frame frame(2, 3, in);
    frame.record.hParams = c.block;
    frame.record.renderFlags = EFFECT_FLAG_FIELDS;
    EXPECT_EQ(harness::Render(plugin, frame), 0);
    for (uint32_t p : frame.pixels) EXPECT_EQ(p, c.out) << c.what;
    EXPECT_EQ(frame.record.renderFlags,
              EFFECT_FLAG_FIELDS | (c.alphaKept ? EFFECT_FLAG_ALPHA_KEPT : 0))
        << c.what;
    if (c.block != 0xDEAD0) GlobalFree(c.block);
  }
}

// Many pixels in rows of several lengths, short and long, for every mix of kept and
// set channels.
TEST(Chanfill, EveryPixelMatchesTheRule) {
  harness::Plugin plugin("chanfill");
  for (int32_t mix = 0; mix < 16; ++mix) {
    const int32_t red = mix & 1 ? 256 : 200, green = mix & 2 ? 256 : 0, blue = mix & 4 ? 256 : 255,
                  alpha = mix & 8 ? 256 : 17;
    for (int32_t columns : {1, 3, 4, 5, 7, 8, 1031}) {
      harness::Frame frame(2, columns);
      uint32_t x = 5 + mix;
      for (uint32_t& p : frame.pixels) p = x = x * 1664525u + 1013904223u;
      const std::vector<uint32_t> source = frame.pixels;
      frame.record.hParams = harness::ConstantBlock({red, green, blue, alpha});
      harness::Render(plugin, frame);
      for (size_t i = 0; i < source.size(); ++i)
        ASSERT_EQ(frame.pixels[i], Expected(source[i], red, green, blue, alpha))
            << "mix " << mix << " at " << i;
      EXPECT_EQ(frame.record.renderFlags, alpha == 256 ? EFFECT_FLAG_ALPHA_KEPT : 0u);
      GlobalFree(frame.record.hParams);
    }
  }
}

// Red keyed from 256 to 0: kept on frame 0, 255 from the first frame where the value truncates
// below 256, and 0 (not kept) where the time lies past the end and the track yields nothing.
TEST(Chanfill, KeyedChannelIsReplacedOnceItFallsBelow256) {
  harness::Plugin plugin("chanfill");
  const HGLOBAL block = harness::MakeKeyframeBlock({{{0, 256}, {1000, 0}},
                                                    {{0, 256}, {1000, 256}},
                                                    {{0, 256}, {1000, 256}},
                                                    {{0, 256}, {1000, 256}}});
  const struct {
    int32_t frame, frameCount;
    uint32_t out;
  } cases[] = {
      {0, 1000, Argb(1, 2, 3, 4)}, {1, 1000, Argb(1, 255, 3, 4)}, {1, 10, Argb(1, 230, 3, 4)},
      {10, 10, Argb(1, 0, 3, 4)},  {11, 10, Argb(0, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    harness::Frame frame(2, 2, Argb(1, 2, 3, 4));
    frame.SetTime(c.frame, c.frameCount);
    frame.record.hParams = block;
    EXPECT_EQ(harness::Render(plugin, frame), 0);
    for (uint32_t p : frame.pixels)
      EXPECT_EQ(p, c.out) << "frame " << c.frame << " of " << c.frameCount;
  }
  GlobalFree(block);
}

// An abort answered at row r leaves rows r and above as they were and still sets the flag when
// alpha is 256; rows 0 reports (0, 0) only and, with a block, writes nothing.
TEST(Chanfill, AbortAndEmptyFrames) {
  harness::Plugin plugin("chanfill");
  harness::ExpectAbortsAndEmptyFrame(plugin, {1, 2, 3, 256}, Argb(7, 10, 20, 30), Argb(7, 1, 2, 3));
  std::vector<uint32_t> guard(4, 0x55555555);
  harness::Frame empty(0, 4);
  empty.record.hParams = harness::ConstantBlock({0, 0, 0, 0});
  ResetControl();
  empty.record.pixels = PtrWord(guard.data());
  EXPECT_EQ(plugin(1, EFFECT_RENDER, &empty.record), 0);
  EXPECT_EQ(Control().progress, (Progress{{0, 0}}));
  for (uint32_t p : guard) EXPECT_EQ(p, 0x55555555u);
  GlobalFree(empty.record.hParams);
}

}  // namespace
