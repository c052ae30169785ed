/*
 * Checks the two effects of the freeze plugin, chosen by index: 1 fetches frame 0 over the current
 * picture, 2 fetches the frame mirrored within the effect. Control() plays the host: it records
 * lookups, fetches and progress reports, and can withhold the fetch callback or answer with an
 * abort. The tests that steer it reset it first, set what they need, call the plugin and then read
 * the records back. With fields, index 2 also shifts the rows in place, which has a test of its
 * own.
 */
#include <gtest/gtest.h>

#include <climits>

#include "harness.h"

namespace {

using Names = std::vector<std::string>;

TEST(Freeze, DescribesItselfAndHasNoDialog) {
  harness::Plugin plugin("freeze");
  harness::ExpectDescription(
      plugin, 1,
      {"Freeze Frame",
       "This video effect will repeat the first image for every image in the effect."});
  harness::ExpectDescription(
      plugin, 2,
      {"Reverse Frame", "This video effect will reverse the order of the frames in the source"});
  for (int32_t index : {1, 2}) {
    harness::ExpectAbout(plugin, "Freeze Frame", "Freeze Frame", index);
    harness::ExpectNoDialog(plugin, index);
  }
}

TEST(Freeze, OutOfMemoryUsesItsOwnCaption) {
  harness::Plugin plugin("freeze");
  harness::BoxRecorder boxes;
  EffectInfo info{};
  // Makes the allocation behind EFFECT_INFO fail, so the call answers 1 and shows a warning box.
  PlatformFailAllocations(0, 1);
  EXPECT_EQ(plugin(2, EFFECT_INFO, &info), 1);
  // Failures are switched off before the ASSERT below, which leaves the test at once when it fails
  // and would otherwise carry them into later tests.
  PlatformFailAllocations(0, 0);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].owner, nullptr);
  EXPECT_EQ(boxes.shown()[0].text, "Not enough Ram to complete this operation.");
  EXPECT_EQ(boxes.shown()[0].caption, "Freeze Frame");
  EXPECT_EQ(boxes.shown()[0].style, MB_OK | MB_ICONWARNING);
}

// Which frame each effect fetches into pixels, and what it binds to do so.
TEST(Freeze, FetchesTheFirstOrTheMirroredFrame) {
  harness::Plugin plugin("freeze");
  const Names fetchOnly = {"VEffGetFrameProc"};
  // Index 1 fetches nothing at frame 0, where pixels already holds the first image. The other
  // indices fetch frameCount - frame - 1: 10 - 3 - 1 = 6. From INT_MIN the first subtraction wraps
  // to INT_MAX and the second gives INT_MAX - 1.
  const struct {
    int32_t index, frame, frameCount;
    uint32_t flags;
    std::vector<int32_t> fetched;
  } cases[] = {
      {1, 0, 10, 0, {}},
      {1, 5, 10, 0, {0}},
      {1, 9, 10, EFFECT_FLAG_FIELDS, {0}},  // fields change nothing in Freeze Frame
      {2, 0, 10, 0, {9}},
      {2, 9, 10, 0, {0}},
      {2, 3, 10, EFFECT_FLAG_FIELD_ORDER, {6}},
      {3, 3, 10, 0, {6}},                 // any index but 1 reverses
      {2, 1, INT_MIN, 0, {INT_MAX - 1}},  // 32-bit arithmetic, wrapping
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "effect " << c.index << " frame " << c.frame);
    harness::Frame frame(2, 3, 0xAB);
    frame.SetTime(c.frame, c.frameCount);
    frame.record.renderFlags = c.flags;
    frame.record.frameContext = IntWord(-77);
    // The reset has to come before the settings, as it would undo them. The record's pointers are
    // set by hand because the plugin is called directly, not through harness::Render.
    ResetControl();
    Control().frameFill = 0x1000;
    frame.record.pixels = PtrWord(frame.pixels.data());
    frame.record.hostDir = PtrWord(frame.hostDir.c_str());
    EXPECT_EQ(plugin(c.index, EFFECT_RENDER, &frame.record), 0);
    std::vector<int32_t> fetched;
    for (const TestFrameCall& call : Control().frameCalls) {
      fetched.push_back(call.frameNumber);
      EXPECT_EQ(call.zero, 0);
      EXPECT_EQ(call.width, 3);
      EXPECT_EQ(call.height, 2);
      EXPECT_EQ(call.frameContext, -77);
      EXPECT_EQ(call.buffer, frame.pixels.data());
    }
    EXPECT_EQ(fetched, c.fetched);
    // A supplied frame is filled with 0x1000 plus its number, so the pixels themselves tell which
    // frame arrived; 0xAB left over means that none did.
    const uint32_t want = c.fetched.empty() ? 0xABu : 0x1000u + uint32_t(c.fetched[0]);
    for (uint32_t p : frame.pixels) EXPECT_EQ(p, want);
    // The fetch callback is looked up even when no fetch follows, and without fields on index 2
    // neither the progress nor the abort callback is.
    EXPECT_EQ(Control().lookups, fetchOnly);
    EXPECT_TRUE(Control().progress.empty());
    EXPECT_EQ(Control().abortCalls, 0);
    EXPECT_EQ(frame.record.renderFlags, c.flags | EFFECT_FLAG_ALPHA_KEPT);
    EXPECT_EQ(Control().unloads, Control().loads);
  }
}

// Reverse Frame with fields moves the picture one line down: memory row i takes row i + 1, the
// top row stays. VEffGetFrameProc is withheld, so the rows are the test's own.
TEST(Freeze, ReverseWithFieldsShiftsRowsAndStopsOnAbort) {
  harness::Plugin plugin("freeze");
  const Names bound = {"VEffGetFrameProc", "ProgressIndicate", "TestAbort"};
  // Row i reads row i + 1 before that row is itself overwritten, so the shift works in place from
  // the top down. It takes rows - 1 steps, each reported first: 3 rows give reports 0 and 1. An
  // abort on call 2 comes after row 0 has moved but before row 1 does, leaving 1, 1, 2.
  const struct {
    int32_t rows, abortOnCall;
    std::vector<uint32_t> out;  // each row's first pixel, the row number it came from
    harness::Progress progress;
  } cases[] = {
      {3, 0, {1, 2, 2}, {{0, 3}, {1, 3}}},
      {3, 1, {0, 1, 2}, {{0, 3}}},
      {3, 2, {1, 1, 2}, {{0, 3}, {1, 3}}},
      {4, 0, {1, 2, 3, 3}, {{0, 4}, {1, 4}, {2, 4}}},
      {1, 0, {0}, {}},
      {0, 0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, abort on call " << c.abortOnCall);
    harness::Frame frame(c.rows, 5);
    for (int32_t row = 0; row < c.rows; ++row)
      for (int32_t column = 0; column < 5; ++column)
        frame.at(row, column) = uint32_t(row) | (uint32_t(column) << 8);
    // Only the fields flag brings in the row shift. The column number in the second byte shows
    // that whole rows move without slipping sideways.
    frame.record.renderFlags = EFFECT_FLAG_FIELDS;
    ResetControl();
    Control().supplyGetFrame = false;
    Control().abortOnCall = c.abortOnCall;
    frame.record.pixels = PtrWord(frame.pixels.data());
    EXPECT_EQ(plugin(2, EFFECT_RENDER, &frame.record), 0);
    for (int32_t row = 0; row < c.rows; ++row)
      for (int32_t column = 0; column < 5; ++column)
        EXPECT_EQ(frame.at(row, column), c.out[row] | (uint32_t(column) << 8)) << row;
    EXPECT_EQ(Control().progress, c.progress);
    // The withheld callback is still looked up, so its name leads the list.
    EXPECT_EQ(Control().lookups, bound);
    EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_FIELDS | EFFECT_FLAG_ALPHA_KEPT);
  }
}

// Without a callback module nothing is fetched, and the render still sets the flag.
TEST(Freeze, NoCallbackModule) {
  harness::Plugin plugin("freeze");
  for (int32_t index : {1, 2}) {
    harness::Frame frame(2, 2, 0x55);
    // At frame 4 both effects would normally fetch, frame 0 and frame 5, so unchanged pixels can
    // only come from the absent module. Frame 0 would prove nothing for index 1.
    frame.SetTime(4, 10);
    frame.hostDir = harness::EmptyHostDir();
    EXPECT_EQ(harness::Render(plugin, frame, index), 0);
    for (uint32_t p : frame.pixels) EXPECT_EQ(p, 0x55u);
    EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
  }
}

}  // namespace
