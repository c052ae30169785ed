#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "harness.h"

using harness::Click;
using harness::Type;

namespace {

constexpr int32_t kField = 1000;
using Steps = std::vector<harness::DialogUser::Step>;

HGLOBAL FramesBlock(int32_t n) { return harness::MakeRawBlock({static_cast<uint32_t>(n)}); }

int32_t Frames(HGLOBAL block) {
  int32_t n = 0;
  std::memcpy(&n, GlobalLock(block), sizeof n);
  GlobalUnlock(block);
  return n;
}

void WriteFrames(HGLOBAL block, int32_t n) {
  std::memcpy(GlobalLock(block), &n, sizeof n);
  GlobalUnlock(block);
}

int32_t SetParams(const harness::Plugin& plugin, harness::Frame& frame) {
  ResetControl();
  return plugin(1, EFFECT_SETPARAMS, &frame.record);
}

TEST(Loop, DescribesItselfAndItsDialog) {
  harness::Plugin plugin("loop");
  harness::ExpectDescription(plugin, 1,
                             {"Looping", "This video effect allows looping for Number of Frames."});
  harness::ExpectAbout(plugin, "Looping", "Looping.");

  harness::Frame frame(1, 1);
  harness::DialogUser user;
  SetParams(plugin, frame);
  ASSERT_EQ(user.opened.size(), 1u);
  const uint32_t child = WS_CHILD | WS_VISIBLE;
  harness::ExpectTemplate(
      *user.opened[0].layout,
      {.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
       .caption = "LOOPING",
       .x = 20,
       .y = 30,
       .cx = 149,
       .cy = 56,
       .pointSize = 8,
       .faceName = "MS Sans Serif",
       .controls = {
           {IDOK, "button", "OK", 10, 26, 50, 14, child | BS_DEFPUSHBUTTON | WS_TABSTOP},
           {IDCANCEL, "button", "Cancel", 89, 25, 50, 14, child | BS_PUSHBUTTON | WS_TABSTOP},
           {-1, "static", "Number of Frame:", 7, 7, 65, 10, child | SS_LEFT | WS_GROUP},
           {kField, "edit", "", 78, 6, 38, 12, child | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
       }});
  GlobalFree(frame.record.hParams);
}

// A new instance: the block is made moveable and zeroed, the field shows 10 with the focus on
// the dialog, and the block holds the dialog's N however it was left.
TEST(Loop, NewInstanceOpensOnTenAndAlwaysStores) {
  harness::Plugin plugin("loop");
  const struct {
    Steps steps;
    int32_t stored;
  } cases[] = {
      {{Click(IDCANCEL)}, 10},
      {{}, 10},  // closed without a button
      {{Type(kField, "25"), Click(IDOK)}, 25},
      {{Type(kField, "25"), Click(IDCANCEL)}, 10},
  };
  for (const auto& c : cases) {
    harness::Frame frame(1, 1);
    harness::DialogUser user(c.steps);
    EXPECT_EQ(SetParams(plugin, frame), 0);
    ASSERT_NE(frame.record.hParams, 0u);
    EXPECT_EQ(PlatformAllocationFlags(frame.record.hParams), GMEM_MOVEABLE | GMEM_ZEROINIT);
    EXPECT_EQ(GlobalSize(frame.record.hParams), 4u);
    EXPECT_EQ(Frames(frame.record.hParams), c.stored);
    EXPECT_EQ(PlatformLockCount(frame.record.hParams), 0u);
    ASSERT_EQ(user.opened.size(), 1u);
    EXPECT_EQ(user.opened[0].texts.at(kField), "10");
    EXPECT_EQ(user.opened[0].focus, user.opened[0].dialog);
    EXPECT_EQ(Control().loads, 0);  // the dialog binds no callback module
    GlobalFree(frame.record.hParams);
  }
  // No dialog can be created: the block still gets 10.
  harness::Frame frame(1, 1);
  EXPECT_EQ(SetParams(plugin, frame), 0);
  EXPECT_EQ(Frames(frame.record.hParams), 10);
  GlobalFree(frame.record.hParams);
}

// What OK makes of the field's text, from a block holding N; the block is rewritten with the
// dialog's N after OK and after Cancel alike (a step scribbles 99 into it while the dialog runs).
TEST(Loop, FieldRulesOnOkAndTheBlockRewritten) {
  harness::Plugin plugin("loop");
  const struct {
    int32_t before;
    const char* typed;  // null: the field as it opened
    int32_t button;
    const char* shown;
    int32_t after;
  } cases[] = {
      {7, "25", IDOK, "7", 25},
      {7, " 12", IDOK, "7", 12},
      {7, "0", IDOK, "7", 7},
      {7, "-5", IDOK, "7", 7},
      {7, "abc", IDOK, "7", 7},
      {7, "12abc", IDOK, "7", 7},
      {7, "", IDOK, "7", 7},
      {7, "3000000000", IDOK, "7", 7},
      {7, "99999999999", IDOK, "7", 7},
      {7, "2147483647", IDOK, "7", 2147483647},
      {7, "25", IDCANCEL, "7", 7},
      {7, nullptr, IDOK, "7", 7},
      {-5, nullptr, IDOK, "4294967291", -5},  // shown unsigned; not above 0 as signed
      {0, nullptr, IDOK, "0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " '" << (c.typed ? c.typed : "") << "'");
    harness::Frame frame(1, 1);
    const HGLOBAL block = FramesBlock(c.before);
    frame.record.hParams = block;
    Steps steps = {[block](HWND) { WriteFrames(block, 99); }};
    if (c.typed) steps.push_back(Type(kField, c.typed));
    steps.push_back(Click(c.button));
    harness::DialogUser user(steps);
    EXPECT_EQ(SetParams(plugin, frame), 0);
    ASSERT_EQ(user.opened.size(), 1u);
    EXPECT_EQ(user.opened[0].texts.at(kField), c.shown);
    EXPECT_EQ(frame.record.hParams, block);
    EXPECT_EQ(Frames(block), c.after);
    EXPECT_EQ(PlatformLockCount(block), 0u);
    GlobalFree(block);
  }
}

// A first allocation that fails is tried again after the dialog; if that fails too, nothing is
// stored and nothing is said.
TEST(Loop, FailedAllocationIsRetriedOnceAfterTheDialog) {
  harness::Plugin plugin("loop");
  for (uint32_t failures : {1u, 2u}) {
    harness::Frame frame(1, 1);
    harness::BoxRecorder boxes;
    harness::DialogUser user({Type(kField, "4"), Click(IDOK)});
    PlatformFailAllocations(0, failures);
    EXPECT_EQ(SetParams(plugin, frame), 0);
    PlatformFailAllocations(0, 0);
    ASSERT_EQ(user.opened.size(), 1u);
    EXPECT_EQ(user.opened[0].texts.at(kField), "10");
    EXPECT_TRUE(boxes.shown().empty());
    if (failures == 1) {
      ASSERT_NE(frame.record.hParams, 0u);
      EXPECT_EQ(PlatformAllocationFlags(frame.record.hParams), GMEM_MOVEABLE | GMEM_ZEROINIT);
      EXPECT_EQ(Frames(frame.record.hParams), 4);
      GlobalFree(frame.record.hParams);
    } else {
      EXPECT_EQ(frame.record.hParams, 0u);
    }
  }
}

// Frame f shows source frame f mod N, fetched only when f / N is not 0; one progress report of
// (frame, frameCount - 1) and one TestAbort, whose answer is ignored.
TEST(Loop, FetchesFrameModuloN) {
  harness::Plugin plugin("loop");
  const std::vector<std::string> bound = {"ProgressIndicate", "TestAbort", "VEffGetFrameProc"};
  const struct {
    int32_t n;  // 0 for no block
    int32_t frame, frameCount;
    std::vector<int32_t> fetched;
  } cases[] = {
      {0, 0, 30, {}},    {0, 9, 30, {}},        {0, 10, 30, {0}},    {0, 25, 30, {5}},
      {10, 25, 30, {5}}, {1, 0, 30, {}},        {1, 1, 30, {0}},     {1, 29, 30, {0}},
      {3, 7, 30, {1}},   {30, 29, 30, {}},      {50, 29, 30, {}},    {-1, INT_MIN, INT_MIN, {0}},
      {-3, 7, 30, {1}},  {INT_MIN, -1, 30, {}}, {2, 1, INT_MIN, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "N " << c.n << " frame " << c.frame);
    for (uint32_t flags : {0u, EFFECT_FLAG_FIELDS | EFFECT_FLAG_FIELD_ORDER}) {
      harness::Frame frame(2, 3, 0xAB);
      frame.SetTime(c.frame, c.frameCount);
      frame.record.renderFlags = flags;
      frame.record.frameContext = IntWord(31);
      if (c.n) frame.record.hParams = FramesBlock(c.n);
      ResetControl();
      Control().frameFill = 0x500;
      Control().abortOnCall = 1;
      frame.record.pixels = PtrWord(frame.pixels.data());
      EXPECT_EQ(plugin(1, EFFECT_RENDER, &frame.record), 0);
      std::vector<int32_t> fetched;
      for (const TestFrameCall& call : Control().frameCalls) {
        fetched.push_back(call.frameNumber);
        EXPECT_EQ(call.zero, 0);
        EXPECT_EQ(call.width, 3);
        EXPECT_EQ(call.height, 2);
        EXPECT_EQ(call.frameContext, 31);
        EXPECT_EQ(call.buffer, frame.pixels.data());
      }
      EXPECT_EQ(fetched, c.fetched);
      const uint32_t want = c.fetched.empty() ? 0xABu : 0x500u + uint32_t(c.fetched[0]);
      for (uint32_t p : frame.pixels) EXPECT_EQ(p, want);
      EXPECT_EQ(Control().progress,
                (harness::Progress{{c.frame, int32_t(uint32_t(c.frameCount) - 1u)}}));
      EXPECT_EQ(Control().abortCalls, 1);
      EXPECT_EQ(Control().lookups, bound);
      EXPECT_EQ(frame.record.renderFlags, flags | EFFECT_FLAG_ALPHA_KEPT);
      EXPECT_EQ(frame.record.hParams == 0, c.n == 0);  // the render makes no block
      if (frame.record.hParams) GlobalFree(frame.record.hParams);
    }
  }
}

// N 0: nothing at all. No VEffGetFrameProc: the frame as it came, the flag set. A block that
// cannot be locked, or is shorter than its word: N 10, the handle kept and no dialog.
TEST(Loop, ZeroMissingCallbackAndUnusableBlocks) {
  harness::Plugin plugin("loop");
  harness::Frame zero(2, 2, 0x11);
  zero.SetTime(15, 30);
  zero.record.hParams = FramesBlock(0);
  EXPECT_EQ(harness::Render(plugin, zero), 0);
  EXPECT_TRUE(Control().progress.empty());
  EXPECT_EQ(Control().abortCalls, 0);
  EXPECT_TRUE(Control().frameCalls.empty());
  EXPECT_EQ(zero.record.renderFlags, 0u);
  GlobalFree(zero.record.hParams);

  harness::Frame missing(2, 2, 0x11);
  missing.SetTime(15, 30);
  ResetControl();
  Control().supplyGetFrame = false;
  missing.record.pixels = PtrWord(missing.pixels.data());
  EXPECT_EQ(plugin(1, EFFECT_RENDER, &missing.record), 0);
  for (uint32_t p : missing.pixels) EXPECT_EQ(p, 0x11u);
  EXPECT_EQ(missing.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);

  const HGLOBAL dead = GlobalAlloc(GMEM_MOVEABLE, 4);
  GlobalFree(dead);
  const HGLOBAL shortBlock = harness::MakeRawBlock({3}, 2);
  for (HGLOBAL handle : {dead, shortBlock}) {
    const size_t blocks = PlatformLiveBlocks();
    harness::Frame frame(2, 2, 0x11);
    frame.SetTime(12, 30);
    frame.record.hParams = handle;
    harness::DialogUser user({Type(kField, "3"), Click(IDOK)});
    EXPECT_EQ(SetParams(plugin, frame), 0);
    EXPECT_TRUE(user.opened.empty());
    EXPECT_EQ(harness::Render(plugin, frame), 0);
    ASSERT_EQ(Control().frameCalls.size(), 1u);
    EXPECT_EQ(Control().frameCalls[0].frameNumber, 2);
    EXPECT_EQ(frame.record.hParams, handle);
    EXPECT_EQ(PlatformLiveBlocks(), blocks);
    EXPECT_EQ(PlatformLockCount(handle), 0u);
  }
  GlobalFree(shortBlock);
}

}  // namespace
