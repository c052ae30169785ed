/*
 * Runs both effects of the field-repeating plugin on small frames and checks pixels, progress
 * reports and flags. Effect 1 copies each even memory row, counted from 0, over the odd row below
 * it; effect 2 copies the odd row up. Tagged pixels reveal which row each result came from.
 */
#include <gtest/gtest.h>

#include "harness.h"

namespace {

TEST(Linedouble, DescribesItselfAndHasNoDialog) {
  harness::Plugin plugin("linedouble");
  harness::ExpectDescription(
      plugin, 1,
      {"Repeat Even Field",
       "This video effect will repeat the even field into the odd field of each image."});
  harness::ExpectDescription(
      plugin, 2,
      {"Repeat Odd Field",
       "This video effect will repeat the odd field into the even field of each image"});
  for (int32_t index : {1, 2}) {
    harness::ExpectAbout(plugin, "Turn Red,Green, or Blue", "Repeat field", index);
    harness::ExpectNoDialog(plugin, index);
  }
}

// Each pixel holds its memory row in the low byte and its column above it; the result is given
// as the source row of each memory row.
TEST(Linedouble, RepeatsOneFieldOverTheOther) {
  harness::Plugin plugin("linedouble");
  // With 5 rows the pairs are 0-1 and 2-3, reported as (0, 5) and (2, 5), and row 4 has no partner
  // and stays. Progress comes before the abort test: stopping at the second call still reports (2,
  // 6) but leaves rows 2 onward alone.
  const struct {
    int32_t index, rows, abortOnCall;
    uint32_t flags;
    std::vector<uint32_t> out;
    harness::Progress progress;
  } cases[] = {
      {1, 4, 0, 0, {0, 0, 2, 2}, {{0, 4}, {2, 4}}},
      {2, 4, 0, 0, {1, 1, 3, 3}, {{0, 4}, {2, 4}}},
      {1, 5, 0, 0, {0, 0, 2, 2, 4}, {{0, 5}, {2, 5}}},
      {2, 5, 0, 0, {1, 1, 3, 3, 4}, {{0, 5}, {2, 5}}},
      {1, 4, 0, EFFECT_FLAG_FIELDS | EFFECT_FLAG_FIELD_ORDER, {0, 0, 2, 2}, {{0, 4}, {2, 4}}},
      {2, 4, 0, EFFECT_FLAG_FIELDS, {1, 1, 3, 3}, {{0, 4}, {2, 4}}},
      {1, 6, 2, 0, {0, 0, 2, 3, 4, 5}, {{0, 6}, {2, 6}}},  // aborted at pair 2
      {2, 6, 1, 0, {0, 1, 2, 3, 4, 5}, {{0, 6}}},
      {1, 1, 0, 0, {0}, {}},
      {2, 1, 0, 0, {0}, {}},
      {1, 0, 0, 0, {}, {}},
      {3, 4, 0, 0, {0, 1, 2, 3}, {}},  // no such effect: nothing rendered
      {0, 4, 0, 0, {0, 1, 2, 3}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "effect " << c.index << ", " << c.rows << " rows");
    harness::Frame frame(c.rows, 3);
    // Row 2, column 1 holds 0xA0000102.
    for (int32_t row = 0; row < c.rows; ++row)
      for (int32_t column = 0; column < 3; ++column)
        frame.at(row, column) = uint32_t(row) | (uint32_t(column) << 8) | 0xA0000000u;
    frame.record.renderFlags = c.flags;
    ResetControl();
    Control().abortOnCall = c.abortOnCall;
    // Set by hand because the plugin is called directly, to pass the effect index.
    frame.record.pixels = PtrWord(frame.pixels.data());
    EXPECT_EQ(plugin(c.index, EFFECT_RENDER, &frame.record), 0);
    for (int32_t row = 0; row < c.rows; ++row)
      for (int32_t column = 0; column < 3; ++column)
        EXPECT_EQ(frame.at(row, column), c.out[row] | (uint32_t(column) << 8) | 0xA0000000u)
            << "row " << row;
    EXPECT_EQ(Control().progress, c.progress);
    // Incoming flags survive and the alpha flag is added even after an abort or for an unknown
    // index.
    EXPECT_EQ(frame.record.renderFlags, c.flags | EFFECT_FLAG_ALPHA_KEPT);
  }
}

}  // namespace
