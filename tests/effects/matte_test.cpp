#include <gtest/gtest.h>

#include <random>

#include "harness.h"

using harness::Argb;

namespace {

TEST(Matte, DescribesItselfAndHasNoParameters) {
  harness::Plugin plugin("matte");
  harness::ExpectDescription(
      plugin, 1,
      {"Matte", "This transition will do a smooth fade from one image to the next.",
       EFFECT_KIND_TRANSITION, 2, OUTPUT_IN_PLACE});
  // The About text has a single line break before the notice.
  harness::Frame frame(1, 1);
  harness::BoxRecorder boxes;
  EXPECT_EQ(plugin(1, EFFECT_ABOUT, &frame.record), 0);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].caption, "Matte Video Effect");
  EXPECT_EQ(boxes.shown()[0].text.rfind("Matte Video Effect.\n", 0), 0u);
  EXPECT_NE(boxes.shown()[0].text.substr(20, 1), "\n");
  harness::ExpectNoDialog(plugin);
}

// In place: the output channel's colours, alpha min(brightest input channel, output alpha).
TEST(Matte, WorkedValuesAndEveryLane) {
  harness::Plugin plugin("matte");
  const struct {
    uint32_t in, out, result;
  } cases[] = {
      {Argb(0, 10, 200, 30), Argb(255, 1, 2, 3), Argb(200, 1, 2, 3)},
      {Argb(0, 10, 200, 30), Argb(100, 1, 2, 3), Argb(100, 1, 2, 3)},
      {Argb(255, 0, 0, 0), Argb(255, 9, 8, 7), Argb(0, 9, 8, 7)},
      {Argb(0, 255, 255, 255), Argb(201, 9, 8, 7), Argb(201, 9, 8, 7)},
      {Argb(7, 3, 2, 250), Argb(255, 0, 0, 0), Argb(250, 0, 0, 0)},
      {Argb(7, 251, 2, 3), Argb(255, 255, 255, 255), Argb(251, 255, 255, 255)},
  };
  for (const auto& c : cases) {
    harness::TransitionFrame frame(2, 3, c.in, c.out);
    frame.record.channelCount = 2;
    EXPECT_EQ(harness::Render(plugin, frame), 0);
    for (uint32_t p : frame.pixels) EXPECT_EQ(p, c.result);
    EXPECT_EQ(frame.record.renderFlags, 0u);
  }
  // Rows of every length up to nine and a long odd one, every lane and every tail.
  std::mt19937 random(3);
  for (int32_t columns : {1, 2, 3, 4, 5, 6, 7, 8, 9, 301}) {
    harness::TransitionFrame frame(3, columns);
    for (uint32_t& p : frame.pixels) p = random();
    for (uint32_t& p : frame.output) p = random();
    const std::vector<uint32_t> in = frame.pixels;
    frame.record.channelCount = 2;
    harness::Render(plugin, frame);
    for (size_t i = 0; i < in.size(); ++i) {
      const uint32_t m = std::max({in[i] >> 16 & 255, in[i] >> 8 & 255, in[i] & 255});
      ASSERT_EQ(frame.pixels[i],
                std::min(m, frame.output[i] >> 24) << 24 | (frame.output[i] & 0xFFFFFFu))
          << columns << " at " << i;
    }
  }
}

// A channelCount below 2 (signed) renders nothing: nothing bound, no report, flags as they were.
TEST(Matte, OneChannelRendersNothing) {
  harness::Plugin plugin("matte");
  for (uint32_t count : {1u, 0u, 0xFFFFFFFFu, 0x80000000u}) {
    harness::TransitionFrame frame(3, 4, Argb(1, 2, 3, 4), Argb(5, 6, 7, 8));
    frame.record.channelCount = count;
    frame.record.renderFlags = EFFECT_FLAG_FIELDS;
    EXPECT_EQ(harness::Render(plugin, frame), 0);
    EXPECT_EQ(frame.pixels, std::vector<uint32_t>(12, Argb(1, 2, 3, 4))) << count;
    EXPECT_EQ(Control().loads, 0);
    EXPECT_TRUE(Control().progress.empty());
    EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_FIELDS);
  }
}

// Reports (1, rows) to (rows, rows), none after; an abort lets the current row finish and keeps
// the rows above it; 0 columns reports the same and changes nothing.
TEST(Matte, ProgressAndAborts) {
  harness::Plugin plugin("matte");
  const uint32_t in = Argb(1, 90, 2, 3), out = Argb(255, 6, 7, 8), done = Argb(90, 6, 7, 8);
  const struct {
    int32_t columns, abortOn;
    harness::Progress progress;
    int32_t rowsDone;
  } cases[] = {
      {4, 0, {{1, 3}, {2, 3}, {3, 3}}, 3},
      {4, 1, {{1, 3}}, 1},
      {4, 2, {{1, 3}, {2, 3}}, 2},
      {0, 0, {{1, 3}, {2, 3}, {3, 3}}, 0},
  };
  for (const auto& c : cases) {
    harness::TransitionFrame frame(3, c.columns, in, out);
    frame.record.channelCount = 3;
    ResetControl();
    Control().abortOnCall = c.abortOn;
    frame.record.pixels = PtrWord(frame.pixels.data());
    frame.record.outputChannelPixels = PtrWord(frame.output.data());
    EXPECT_EQ(plugin(1, EFFECT_RENDER, &frame.record), 0);
    EXPECT_EQ(Control().progress, c.progress);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < c.columns; ++x)
        EXPECT_EQ(frame.at(y, x), y < c.rowsDone ? done : in) << "abort " << c.abortOn;
    EXPECT_EQ(Control().unloads, Control().loads);
  }
}

}  // namespace
