/*
 * Checks the emboss plugin from the outside: first the texts and dialog tables it reports, then
 * the pixels it renders. Each test loads its own plugin and supplies only what is particular to
 * emboss, while the bumplit helpers hold the checks that the frostpane tests run too. Three of
 * those helpers take false here and true for frostpane, the effect whose worked values are
 * refracted.
 */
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
  // The start and end values are equal, so by default nothing changes over the effect. The flat
  // case of WorkedValues uses the same six numbers.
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

TEST(Emboss, WorkedValues) {
  harness::Plugin plugin("emboss");
  // The keys stand in the dialog's parameter order. In the flat case b ends at 87, and 200, 100,
  // 50 scaled by 87 / 128 and truncated give 135, 67, 33. Strength 0 with ambient 100 makes b 128,
  // which leaves 200, 100, 50 as they are.
  const bumplit::WorkedCase cases[] = {
      // light (7, 5, 6); d 7, nz 218, b 75 then 87
      {"flat", {40, 40, 50, 50, 10, 10}, false, 3, 2, Argb(128, 135, 67, 33)},
      {"b 128", {40, 40, 50, 0, 100, 10}, false, 3, 2, Argb(128, 200, 100, 50)},
      {"b 128", {40, 40, 50, 0, 100, 10}, false, 6, 4, Argb(128, 200, 100, 50)},
      {"no refraction", {40, 40, 50, 50, 10, 100}, true, 3, 2, Argb(255, 45, 50, 25)},
  };
  bumplit::ExpectWorkedValues(plugin, cases);
}

TEST(Emboss, MatchesTheRuleEverywhere) {
  harness::Plugin plugin("emboss");
  bumplit::ExpectTheRuleEverywhere(plugin, false);
}

TEST(Emboss, MatchesTheRuleWhereTheFastestLanesEnd) {
  harness::Plugin plugin("emboss");
  bumplit::ExpectTheRuleAtTheLanesLimits(plugin, false);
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
