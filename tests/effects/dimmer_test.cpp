/*
 * Checks a plugin that fades frames in place from or to black or white, along with the records and
 * strings it hands its host. The pixel tests fill a frame, set its time and flags, render by
 * effect index and compare with literal pixels or with the scalar rule in Faded. Odd indices fade
 * by 1 - t and even ones by t; that amount times 256, cut to an integer, is the k the rule takes.
 * Control() keeps progress and abort state outside the frame, so it is reset before an abort is
 * requested.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "harness.h"

using harness::Argb;
using harness::Progress;

namespace {

// Each colour channel moves towards the target by k / 256; alpha stays.
uint32_t Faded(uint32_t pixel, int32_t target, int32_t k) {
  uint32_t out = pixel & 0xFF000000u;
  for (int shift : {16, 8, 0}) {
    const int32_t c = int32_t(pixel >> shift) & 255;
    // The sum equals c * (256 - k) + target * k, so for k from 0 to 256 it is never negative and
    // the shifted result stays within 0 to 255. With c 200, target 0 and k 76 it is 51200 - 15200
    // = 36000, which shifts down to 140.
    out |= uint32_t(((target - c) * k + (c << 8)) >> 8) << shift;
  }
  return out;
}

constexpr int32_t kTargets[] = {0, 0, 255, 255};  // by effect index - 1

TEST(Dimmer, DescribesItsFourEffects) {
  harness::Plugin plugin("dimmer");
  const char* names[] = {"From black", "To Black", "From White", "To White"};
  const char* descriptions[] = {"This video effect fade the image up from black.",
                                "This video effect will fade the image down to black",
                                "This video effect will fade the image up from white",
                                "This video effect will fade the image down to white"};
  for (int32_t index = 1; index <= 4; ++index) {
    const EffectInfo info =
        harness::ExpectDescription(plugin, index, {names[index - 1], descriptions[index - 1]});
    // Asserted rather than expected, because the memcmp below reads through this pointer.
    ASSERT_NE(info.iconBits, 0u) << "effect " << index;
    const std::string path =
        harness::SourceDir() + "effects/dimmer/_" + std::to_string(index) + "PICON1.bmp";
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bmp{std::istreambuf_iterator<char>(file), {}};
    // A BMP has a 14-byte file header and a 40-byte info header, hence the offset 54 below. A file
    // that fails to open gives an empty vector and stops here, before memcmp could read past its
    // end.
    ASSERT_EQ(bmp.size(), 14u + 40u + EFFECT_ICON_BYTES) << path;
    EXPECT_EQ(std::memcmp(WordPtr<const char>(info.iconBits), bmp.data() + 54, EFFECT_ICON_BYTES),
              0)
        << "icon of effect " << index;
  }
  for (int32_t index : {0, 5, -1}) {
    EffectInfo info, zero{};
    // Filled with a non-zero pattern so that the zeros compared below can only have been written
    // by the plugin.
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_EQ(plugin(index, EFFECT_INFO, &info), 0);
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0) << "index " << index;
  }

  harness::Frame frame(1, 1);
  // An arbitrary non-zero value, to show that the count call clears the parameter handle.
  frame.record.hParams = 77;
  EXPECT_EQ(plugin(2, EFFECT_COUNT, &frame.record), 4);
  EXPECT_EQ(frame.record.hParams, 0u);
  harness::ExpectAbout(plugin, "Turn Red,Green, or Blue", "Turn Red,Green, or Blue", 3);
  harness::ExpectNoDialog(plugin);  // no parameters: binds nothing and shows nothing
}

TEST(Dimmer, WorkedValues) {
  harness::Plugin plugin("dimmer");
  // At t 0.3 the products are 76.8 and 179.2, cut to 76 and 179. They add up to 255, so k for a
  // fade up has to come from 1 - t and not from 256 - k: 180 would turn the 200 into 59 instead of
  // 60.
  struct Case {
    int32_t index, frame;
    uint32_t in, out;
  } cases[] = {
      {1, 0, Argb(0x80, 200, 17, 255), Argb(0x80, 0, 0, 0)},  // amount 1, k 256
      {2, 0, Argb(0x80, 200, 17, 255), Argb(0x80, 200, 17, 255)},
      {3, 0, Argb(0x01, 200, 17, 0), Argb(0x01, 255, 255, 255)},
      {4, 0, Argb(0x01, 200, 17, 0), Argb(0x01, 200, 17, 0)},
      // Frame 3 of 10: k 76 for t, k 179 for 1 - t.
      {2, 3, Argb(0xFF, 200, 0, 255), Argb(0xFF, 140, 0, 179)},
      {1, 3, Argb(0xFF, 200, 0, 255), Argb(0xFF, 60, 0, 76)},
      {4, 3, Argb(0x00, 200, 0, 255), Argb(0x00, 216, 75, 255)},
      {3, 3, Argb(0x00, 200, 0, 255), Argb(0x00, 238, 178, 255)},
  };
  for (const Case& c : cases) {
    harness::Frame frame(2, 3, c.in);
    frame.SetTime(c.frame, 10);
    EXPECT_EQ(harness::Render(plugin, frame, c.index), 0);
    for (uint32_t p : frame.pixels)
      EXPECT_EQ(p, c.out) << "effect " << c.index << " frame " << c.frame;
    EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
  }
}

// Frame 3 of 10: T0 gives k 76 and T½ (0.35) k 89 for "To Black"; the amounts 1 - t give 179
// and 166 for "From White".
TEST(Dimmer, FieldTimesFollowTheRowParity) {
  harness::Plugin plugin("dimmer");
  // Field order alone changes nothing. With fields on, the odd rows take the later time, and
  // adding field order gives it to the even rows instead.
  struct Case {
    uint32_t flags;
    int32_t kEven, kOdd;  // for "To Black"
  } cases[] = {
      {0, 76, 76},
      {EFFECT_FLAG_FIELD_ORDER, 76, 76},
      {EFFECT_FLAG_FIELDS, 76, 89},
      {EFFECT_FLAG_FIELDS | EFFECT_FLAG_FIELD_ORDER, 89, 76},
  };
  for (const Case& c : cases) {
    for (int32_t index : {2, 3}) {
      harness::Frame frame(5, 3, Argb(0x42, 200, 100, 7));
      frame.SetTime(3, 10);
      frame.record.renderFlags = c.flags;
      EXPECT_EQ(harness::Render(plugin, frame, index), 0);
      for (int32_t row = 0; row < 5; ++row) {
        int32_t k = row % 2 == 0 ? c.kEven : c.kOdd;
        // Translates the To Black k of the same moment: 76 stands for t 0.3, so 0.7 gives 179, and
        // 89 stands for 0.35, so 0.65 gives 166.
        if (index == 3) k = k == 76 ? 179 : 166;
        for (int32_t column = 0; column < 3; ++column)
          EXPECT_EQ(frame.at(row, column), Faded(Argb(0x42, 200, 100, 7), kTargets[index - 1], k))
              << "flags " << c.flags << " effect " << index << " row " << row;
      }
      EXPECT_EQ(frame.record.renderFlags, c.flags | EFFECT_FLAG_ALPHA_KEPT);
    }
  }
}

// Every channel value under all four effects at several times, in rows of every length up to
// eight and an odd long one, so every lane and every tail is covered.
TEST(Dimmer, EveryChannelValueMatchesTheRule) {
  harness::Plugin plugin("dimmer");
  for (int32_t index = 1; index <= 4; ++index) {
    for (int32_t time : {0, 1, 3, 5, 7, 9, 10}) {
      const float t = float(double(time) / 10);
      const float amount = index % 2 == 1 ? 1.0f - t : t;
      const int32_t k = int32_t(amount * 256.0);
      for (int32_t columns : {1, 2, 3, 4, 5, 6, 7, 8, 257}) {
        // The row count leaves at least 256 pixels for each width: 7 columns get 37 rows (259
        // pixels), 257 columns get one row. As 13 and 3 are odd, each channel formula below then
        // runs through all 256 values.
        harness::Frame frame(256 / columns + 1, columns);
        frame.SetTime(time, 10);
        for (uint32_t i = 0; i < frame.pixels.size(); ++i)
          frame.pixels[i] = Argb(i * 13 & 255, i & 255, (i * 3 + 5) & 255, 255 - (i & 255));
        harness::Render(plugin, frame, index);
        // Rendering overwrote the input, so the expected pixel is rebuilt from i with the same
        // formulas as the fill.
        for (uint32_t i = 0; i < frame.pixels.size(); ++i)
          ASSERT_EQ(frame.pixels[i],
                    Faded(Argb(i * 13 & 255, i & 255, (i * 3 + 5) & 255, 255 - (i & 255)),
                          kTargets[index - 1], k))
              << "effect " << index << " time " << time << " columns " << columns << " at " << i;
      }
    }
  }
}

// A frame past the effect's end (which ZEMLO does not render) acts as the end.
TEST(Dimmer, FramesPastTheEndActAsTheEnd) {
  harness::Plugin plugin("dimmer");
  for (int32_t frameNumber : {15, INT32_MAX}) {
    for (int32_t index = 1; index <= 4; ++index) {
      harness::Frame frame(2, 3, Argb(0x42, 200, 100, 7));
      frame.SetTime(frameNumber, 10);
      // Fields are on so that the half-frame time of the odd rows is held at the end too.
      frame.record.renderFlags = EFFECT_FLAG_FIELDS;
      EXPECT_EQ(harness::Render(plugin, frame, index), 0);
      // At the end the odd effects have k 0 and return the picture unchanged, while the even ones
      // have k 256, where the rule gives exactly the target.
      const uint32_t end = index % 2 == 1
                               ? Argb(0x42, 200, 100, 7)
                               : Faded(Argb(0x42, 200, 100, 7), kTargets[index - 1], 256);
      for (uint32_t p : frame.pixels)
        EXPECT_EQ(p, end) << "frame " << frameNumber << " effect " << index;
    }
  }
}

// Reports run from 1 to rows with none after the last; an abort lets its row finish.
TEST(Dimmer, ProgressAbortAndOddIndices) {
  harness::Plugin plugin("dimmer");
  for (int32_t abortRow : {0, 1, 2, -1}) {
    harness::Frame frame(3, 5, Argb(7, 200, 200, 200));
    ResetControl();
    // Calls count from 1, so row 0 is aborted by call 1, and -1 becomes 0, which requests no
    // abort.
    Control().abortOnCall = abortRow + 1;
    frame.record.pixels = PtrWord(frame.pixels.data());
    EXPECT_EQ(plugin(1, EFFECT_RENDER, &frame.record), 0);
    // The aborted row still counts as done: with abortRow 1, rows 0 and 1 turn black, row 2 keeps
    // its 200s and the reports are (1, 3) and (2, 3).
    const int32_t done = abortRow < 0 ? 3 : abortRow + 1;
    for (int32_t row = 0; row < 3; ++row)
      for (int32_t column = 0; column < 5; ++column)
        EXPECT_EQ(frame.at(row, column), row < done ? Argb(7, 0, 0, 0) : Argb(7, 200, 200, 200))
            << "abort at " << abortRow << " row " << row;
    Progress expected;
    for (int32_t n = 1; n <= done; ++n) expected.emplace_back(n, 3);
    EXPECT_EQ(Control().progress, expected);
    EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
  }
  // Indices on either side of 1 to 4 still return 0, but leave the pixels alone and report
  // nothing.
  for (int32_t index : {0, 5}) {
    harness::Frame frame(3, 2, Argb(7, 200, 200, 200));
    EXPECT_EQ(harness::Render(plugin, frame, index), 0);
    for (uint32_t p : frame.pixels) EXPECT_EQ(p, Argb(7, 200, 200, 200)) << "index " << index;
    EXPECT_TRUE(Control().progress.empty());
  }
  for (int32_t rows : {0, -2}) {
    harness::Frame empty(rows, 4);
    EXPECT_EQ(harness::Render(plugin, empty, 1), 0);
    EXPECT_TRUE(Control().progress.empty());
  }
  // Progress follows rows, not pixels, so two rows without columns are still reported.
  harness::Frame noColumns(2, 0);
  EXPECT_EQ(harness::Render(plugin, noColumns, 1), 0);
  EXPECT_EQ(Control().progress, (Progress{{1, 2}, {2, 2}}));
}

}  // namespace
