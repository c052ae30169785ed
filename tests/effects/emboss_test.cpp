#include <gtest/gtest.h>

#include "bumplit.h"
#include "harness.h"

using harness::Argb;

namespace {

TEST(Emboss, DescribesItselfAndHandsItsTablesToTheDialog) {
  harness::Plugin plugin("emboss");
  harness::ExpectDescription(plugin, 1,
                             {"Emboss",
                              "This transition will Emboss the input channel and use the output "
                              "channel as a texturemap.",
                              EFFECT_KIND_TRANSITION, 2, OUTPUT_TO_DEST});
  harness::ExpectAbout(plugin, "Emboss transition", "Emboss Transition.");
  harness::ExpectDialog(
      plugin,
      {.paramCount = 6,
       .min = {-150, -150, 0, 0, 0, 0},
       .max = {150, 150, 100, 100, 100, 100},
       .start = {40, 40, 50, 50, 10, 10},
       .end = {40, 40, 50, 50, 10, 10},
       .names = {"Light Source X Position", "Light Source Y Position", "Light Source Elevation",
                 "Light Source Strength", "Ambient Light Strength", "Bump Height"},
       .flags = {PARAM_FLAG_X_POSITION, PARAM_FLAG_Y_POSITION, 0, 0, 0, 0},
       .title = "Emboss Transition"});
}

// 8 x 6 frames: a flat grey relief, and a white left half beside a black right half under an
// output channel whose red grows by 30 a column.
TEST(Emboss, WorkedValues) {
  harness::Plugin plugin("emboss");
  const auto halves = [](harness::TransitionFrame& f) {
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        f.at(y, x) = x < 4 ? Argb(255, 255, 255, 255) : Argb(255, 0, 0, 0);
        f.output[size_t(y) * 8 + x] = Argb(255, 30 * x, 100, 50);
      }
  };
  const struct {
    const char* what;
    std::initializer_list<int32_t> values;  // X, Y, E, S, A, K
    bool halves;
    int32_t x, y;
    uint32_t out;
  } cases[] = {
      // light (7, 5, 6); d 7, nz 218, b 75 then 87
      {"flat", {40, 40, 50, 50, 10, 10}, false, 3, 2, Argb(128, 135, 67, 33)},
      {"b 128", {40, 40, 50, 0, 100, 10}, false, 3, 2, Argb(128, 200, 100, 50)},
      {"b 128", {40, 40, 50, 0, 100, 10}, false, 6, 4, Argb(128, 200, 100, 50)},
      {"no refraction", {40, 40, 50, 50, 10, 100}, true, 3, 2, Argb(255, 45, 50, 25)},
  };
  for (const auto& c : cases) {
    harness::TransitionFrame frame(6, 8, Argb(128, 128, 128, 128), Argb(64, 200, 100, 50));
    if (c.halves) halves(frame);
    frame.record.hParams = harness::ConstantBlock(c.values);
    EXPECT_EQ(harness::Render(plugin, frame), 0);
    EXPECT_EQ(frame.destAt(c.y, c.x), c.out) << c.what << " at " << c.x << "," << c.y;
    GlobalFree(frame.record.hParams);
  }
}

TEST(Emboss, MatchesTheRuleEverywhere) {
  harness::Plugin plugin("emboss");
  bumplit::ExpectTheRuleEverywhere(plugin, false);
}

TEST(Emboss, ProgressAbortsAndSmallFrames) {
  harness::Plugin plugin("emboss");
  bumplit::ExpectProgressAndAborts(plugin);
}

TEST(Emboss, OneTimeForTheWholeFrameAndMissingTracks) {
  harness::Plugin plugin("emboss");
  bumplit::ExpectTimesAndMissingTracks(plugin, false);
}

TEST(Emboss, KeysBeyondTheRanges) {
  harness::Plugin plugin("emboss");
  bumplit::ExpectKeysBeyondTheRanges(plugin);
}

}  // namespace
