/*
 * Checks the frostpane plugin's texts, dialog tables and rendered pixels. It follows the same
 * course as the emboss tests and shares their bumplit helpers, but passes true where they pass
 * false, since here the bump also displaces the texture lookup. What is written out below is what
 * belongs to this effect alone: its texts, its default light position and its worked pixels.
 */
#include <gtest/gtest.h>

#include "bumplit.h"
#include "harness.h"

using harness::Argb;

namespace {

TEST(Frostpane, DescribesItselfAndHandsItsTablesToTheDialog) {
  harness::Plugin plugin("frostpane");
  harness::ExpectDescription(plugin, 1,
                             {"Glass Texture",
                              "This transition will Glass Texture the input channel and use the "
                              "output channel as a texturemap.",
                              EFFECT_KIND_TRANSITION, 2, OUTPUT_TO_DEST});
  harness::ExpectAbout(plugin, "Glass Texture Effect", "Glass Texture Effect.");
  // Ranges, names and flags equal those of the emboss dialog; only the title and the light's
  // default position, 90, 90 instead of 40, 40, differ.
  harness::ExpectDialog(
      plugin,
      {.paramCount = 6,
       .min = {-150, -150, 0, 0, 0, 0},
       .max = {150, 150, 100, 100, 100, 100},
       .start = {90, 90, 50, 50, 10, 10},
       .end = {90, 90, 50, 50, 10, 10},
       .names = {"Light Source X Position", "Light Source Y Position", "Light Source Elevation",
                 "Light Source Strength", "Ambient Light Strength", "Bump Height"},
       .flags = {PARAM_FLAG_X_POSITION, PARAM_FLAG_Y_POSITION, 0, 0, 0, 0},
       .title = "Glass Texture Effect"});
}

TEST(Frostpane, WorkedValues) {
  harness::Plugin plugin("frostpane");
  // The colours follow from the final b as colour x b / 128, truncated. Flat has b 47, so 200,
  // 100, 50 become 73, 36, 18. In the last two cases green 100 and blue 50 become 47 and 23 at b
  // 61, then 42 and 21 at b 55.
  const bumplit::WorkedCase cases[] = {
      // light (11, 8, 6), L 23; d 11, nz 139, b 35 then 47
      {"flat", {90, 90, 50, 50, 10, 10}, false, 3, 2, Argb(128, 73, 36, 18)},
      {"b 128", {90, 90, 50, 0, 100, 10}, false, 3, 2, Argb(128, 200, 100, 50)},
      {"b 128", {90, 90, 50, 0, 100, 10}, false, 6, 4, Argb(128, 200, 100, 50)},
      // Gx 765, b 190, 49, 61; k 7, offX 243: the texture column clamped to 7
      {"refracted", {90, 90, 50, 50, 10, 100}, true, 3, 2, Argb(255, 100, 47, 23)},
      {"h 0", {90, 90, 50, 50, 10, 100}, true, 4, 2, Argb(255, 51, 42, 21)},  // b 55
  };
  bumplit::ExpectWorkedValues(plugin, cases);
}

TEST(Frostpane, MatchesTheRuleEverywhere) {
  harness::Plugin plugin("frostpane");
  bumplit::ExpectTheRuleEverywhere(plugin, true);
}

TEST(Frostpane, MatchesTheRuleWhereTheFastestLanesEnd) {
  harness::Plugin plugin("frostpane");
  bumplit::ExpectTheRuleAtTheLanesLimits(plugin, true);
}

TEST(Frostpane, ProgressAbortsAndSmallFrames) {
  harness::Plugin plugin("frostpane");
  bumplit::ExpectProgressAndAborts(plugin);
}

TEST(Frostpane, OneTimeForTheWholeFrameAndMissingTracks) {
  harness::Plugin plugin("frostpane");
  bumplit::ExpectTimesAndMissingTracks(plugin, true);
}

// Bump heights far beyond the range push the refraction offset far outside the picture: the
// lookup is clamped to it.
TEST(Frostpane, KeysBeyondTheRanges) {
  harness::Plugin plugin("frostpane");
  bumplit::ExpectKeysBeyondTheRanges(plugin);
}

}  // namespace
