/*
 * Drives the invert plugin through its numbered commands and checks its description, dialog,
 * rendering and failure paths. The parameters are one 32-bit word in a global block: bit 1 selects
 * red, 2 green, 4 blue and 8 alpha. The tests build that block with FlagsBlock, hand it over in
 * frame.record.hParams and read it back with Flags. A DialogUser has to exist before SetParams
 * runs, since it supplies the clicks and records what was opened. Blocks the plugin allocates are
 * left in hParams for the test to free.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "harness.h"

using harness::Argb;
using harness::Click;

namespace {

// These ids both script the clicks and look up the recorded check states, so they must match the
// ids in the plugin's dialog template.
constexpr int32_t kRed = 1010, kGreen = 1011, kBlue = 1012, kAlpha = 1013;
// An arbitrary value, not a created window; the out-of-memory test recognises it as the owner of
// the message box.
const HWND kOwner = reinterpret_cast<HWND>(0x4242);

HGLOBAL FlagsBlock(uint32_t flags) { return harness::MakeRawBlock({flags}); }

// Unlocks before returning, so a lock count read afterwards shows only locks the plugin left
// behind. The block must be lockable and hold four bytes, as neither is checked here.
uint32_t Flags(HGLOBAL block) {
  uint32_t flags = 0;
  std::memcpy(&flags, GlobalLock(block), sizeof flags);
  GlobalUnlock(block);
  return flags;
}

// The reset comes first so that counters such as loads, read after the call, belong to this call
// alone.
int32_t SetParams(const harness::Plugin& plugin, harness::Frame& frame) {
  ResetControl();
  frame.record.hwndOwner = PtrWord(kOwner);
  return plugin(1, EFFECT_SETPARAMS, &frame.record);
}

TEST(Invert, DescribesItselfAndItsDialog) {
  harness::Plugin plugin("invert");
  harness::ExpectDescription(
      plugin, 1,
      {"Invert", "This video effect allows you to invert any color channel(s) in the image."});
  harness::ExpectAbout(plugin, "Invert Effect", "Invert the color channels.");

  harness::Frame frame(1, 1);
  harness::DialogUser user({Click(IDCANCEL)});
  SetParams(plugin, frame);
  ASSERT_EQ(user.opened.size(), 1u);
  const PlatformDialogTemplate& t = *user.opened[0].layout;
  const uint32_t child = WS_CHILD | WS_VISIBLE, box = child | BS_AUTOCHECKBOX | WS_TABSTOP;
  // The null text of the last control means no wording is expected of it; the test only requires
  // that it is not empty.
  harness::ExpectTemplate(
      t, {.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
          .caption = "INVERT",
          .x = 0,
          .y = 0,
          .cx = 141,
          .cy = 87,
          .pointSize = 8,
          .faceName = "MS Sans Serif",
          .controls = {
              {kRed, "button", "Red Channel", 5, 18, 64, 10, box},
              {kGreen, "button", "Green Channel", 5, 35, 64, 10, box},
              {kBlue, "button", "Blue Channel", 5, 52, 64, 10, box},
              {kAlpha, "button", "Alpha Channel", 5, 69, 64, 10, box},
              {IDOK, "button", "OK", 85, 18, 50, 14, child | BS_DEFPUSHBUTTON | WS_TABSTOP},
              {IDCANCEL, "button", "Cancel", 85, 35, 50, 14, child | BS_PUSHBUTTON | WS_TABSTOP},
              {-1, "static", nullptr, 17, 4, 117, 10, child | SS_RIGHT | WS_GROUP},
          }});
  // Must be fatal, because the next line indexes control 6.
  ASSERT_EQ(t.controlCount, 7);
  EXPECT_GT(std::strlen(t.controls[6].text), 0u);  // the maker's notice
  GlobalFree(frame.record.hParams);
}

// Flags word -> a pixel before and after, and whether the result keeps alpha.
TEST(Invert, WorkedValues) {
  harness::Plugin plugin("invert");
  // A selected channel v becomes 255 - v and the others pass through; Argb takes alpha first.
  // Flags 0xF turn (128, 255, 0, 16) into (127, 0, 255, 239). alphaKept is true exactly where bit
  // 8 is clear, flags 0 included.
  const struct {
    uint32_t flags, in, out;
    bool alphaKept;
  } cases[] = {
      {0x0, Argb(255, 16, 32, 48), Argb(255, 16, 32, 48), true},
      {0x8, Argb(255, 16, 32, 48), Argb(0, 16, 32, 48), false},
      {0xF, Argb(128, 255, 0, 16), Argb(127, 0, 255, 239), false},
      {0x7, Argb(9, 1, 2, 3), Argb(9, 254, 253, 252), true},
      {0x1, Argb(9, 1, 2, 3), Argb(9, 254, 2, 3), true},
      {0x2, Argb(9, 1, 2, 3), Argb(9, 1, 253, 3), true},
      {0x4, Argb(9, 1, 2, 3), Argb(9, 1, 2, 252), true},
      {0xFFFFFFF0u | 0x1, Argb(9, 1, 2, 3), Argb(9, 254, 2, 3), true},  // other bits unread
  };
  for (const auto& c : cases) {
    // The odd width of 17 would expose a pixel missed at the end of a row.
    harness::Frame frame(3, 17, c.in);
    frame.record.hParams = FlagsBlock(c.flags);
    EXPECT_EQ(harness::Render(plugin, frame), 0);
    for (uint32_t p : frame.pixels) ASSERT_EQ(p, c.out) << "flags " << c.flags;
    EXPECT_EQ(frame.record.renderFlags, c.alphaKept ? EFFECT_FLAG_ALPHA_KEPT : 0u);
    // Rendering only reads the word: even the unused high bits must survive, and the lock must be
    // released.
    EXPECT_EQ(Flags(frame.record.hParams), c.flags);
    EXPECT_EQ(PlatformLockCount(frame.record.hParams), 0u);
    GlobalFree(frame.record.hParams);
  }
}

// A render or a dialog on a new instance creates the block holding 7: moveable in the render,
// moveable and zeroed in the dialog.
TEST(Invert, NewInstanceGetsRedGreenAndBlue) {
  harness::Plugin plugin("invert");
  harness::Frame frame(2, 3, Argb(5, 10, 20, 30));
  EXPECT_EQ(harness::Render(plugin, frame), 0);
  ASSERT_NE(frame.record.hParams, 0u);
  EXPECT_EQ(GlobalSize(frame.record.hParams), 4u);
  EXPECT_EQ(PlatformAllocationFlags(frame.record.hParams), GMEM_MOVEABLE);
  EXPECT_EQ(Flags(frame.record.hParams), 7u);
  EXPECT_EQ(PlatformLockCount(frame.record.hParams), 0u);
  // 7 is 1 + 2 + 4, so 10, 20, 30 become 245, 235, 225 while alpha stays 5.
  for (uint32_t p : frame.pixels) EXPECT_EQ(p, Argb(5, 245, 235, 225));
  EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
  GlobalFree(frame.record.hParams);

  // A second frame with no block, so the dialog path has to allocate one itself.
  harness::Frame dialog(1, 1);
  harness::DialogUser user({Click(IDOK)});
  EXPECT_EQ(SetParams(plugin, dialog), 0);
  ASSERT_NE(dialog.record.hParams, 0u);
  EXPECT_EQ(PlatformAllocationFlags(dialog.record.hParams), GMEM_MOVEABLE | GMEM_ZEROINIT);
  EXPECT_EQ(Flags(dialog.record.hParams), 7u);
  ASSERT_EQ(user.opened.size(), 1u);
  EXPECT_EQ(user.opened[0].checks,
            (std::map<int32_t, UINT>{
                {kRed, 1}, {kGreen, 1}, {kBlue, 1}, {kAlpha, 0}, {IDOK, 0}, {IDCANCEL, 0}}));
  EXPECT_EQ(Control().loads, 0);  // the dialog binds no callback module
  GlobalFree(dialog.record.hParams);
}

// The check boxes open as the flags word says; OK writes the four bits and clears the rest,
// anything else leaves the word as it was.
TEST(Invert, DialogOpensOnTheFlagsAndOnlyOkStoresThem) {
  harness::Plugin plugin("invert");
  using Steps = std::vector<harness::DialogUser::Step>;
  // 0xA is green and alpha. Clicking red sets 1 and clicking green clears 2, so OK stores 1 + 8 =
  // 0x9. With 0xF5 an untouched OK still changes the word, to 0x5, because only the four box bits
  // are written.
  const struct {
    uint32_t before;
    Steps steps;
    uint32_t after;
  } cases[] = {
      {0xA, {Click(IDOK)}, 0xA},
      {0xA, {Click(kRed), Click(kGreen), Click(IDCANCEL)}, 0xA},
      {0xA, {Click(kRed), Click(kGreen), Click(IDOK)}, 0x9},
      {0xA, {Click(kRed)}, 0xA},  // closed without a button: cancelled
      {0xF5, {Click(kAlpha), Click(IDCANCEL)}, 0xF5},
      {0xF5, {Click(IDOK)}, 0x5},
      {0x0, {Click(kBlue), Click(kBlue), Click(kAlpha), Click(IDOK)}, 0x8},
      {0xF, {Click(kRed), Click(kGreen), Click(kBlue), Click(kAlpha), Click(IDOK)}, 0x0},
      {0x3, {Click(IDOK), Click(kBlue), Click(IDOK)}, 0x3},  // nothing reaches an ended dialog
  };
  for (const auto& c : cases) {
    harness::Frame frame(1, 1);
    frame.record.hParams = FlagsBlock(c.before);
    // Kept to prove that the plugin writes into the caller's block instead of replacing it.
    const HGLOBAL block = frame.record.hParams;
    harness::DialogUser user(c.steps);
    EXPECT_EQ(SetParams(plugin, frame), 0);
    ASSERT_EQ(user.opened.size(), 1u);
    const auto& checks = user.opened[0].checks;
    for (auto [box, bit] : {std::pair{kRed, 1u}, {kGreen, 2u}, {kBlue, 4u}, {kAlpha, 8u}})
      EXPECT_EQ(checks.at(box), (c.before & bit) ? BST_CHECKED : BST_UNCHECKED) << box;
    EXPECT_EQ(user.opened[0].focus, nullptr);
    EXPECT_EQ(frame.record.hParams, block);
    EXPECT_EQ(Flags(block), c.after) << "before " << c.before;
    EXPECT_EQ(PlatformLockCount(block), 0u);
    GlobalFree(block);
  }
}

// Without a dialog (no driver: it cannot be created) the word stays; the exported procedure
// answers 0 to anything but OK and Cancel.
TEST(Invert, NoDialogAndTheExportedProcedure) {
  harness::Plugin plugin("invert");
  harness::Frame frame(1, 1);
  frame.record.hParams = FlagsBlock(0xA);
  EXPECT_EQ(SetParams(plugin, frame), 0);
  EXPECT_EQ(Flags(frame.record.hParams), 0xAu);
  GlobalFree(frame.record.hParams);

  // Fetched by its export name and called directly, without any dialog running.
  const auto proc = reinterpret_cast<DLGPROC>(GetProcAddress(plugin.module(), "SetParamsDlgProc"));
  ASSERT_NE(proc, nullptr);
  const HWND unknown = reinterpret_cast<HWND>(0x99);
  EXPECT_EQ(proc(unknown, WM_COMMAND, 3, 0), 0);
  // BN_CLICKED is 0, so wParam is simply kRed: a check box click is left unhandled.
  EXPECT_EQ(proc(unknown, WM_COMMAND, (BN_CLICKED << 16) | kRed, 0), 0);
  EXPECT_EQ(proc(unknown, 0x0201, IDOK, 0), 0);
  EXPECT_EQ(proc(unknown, WM_COMMAND, (1u << 16) | IDOK, 0), 0);  // the whole wParam is compared
  EXPECT_EQ(proc(unknown, WM_COMMAND, IDCANCEL, 0), 1);
}

TEST(Invert, OutOfMemoryShowsTheBoxAndStops) {
  harness::Plugin plugin("invert");
  for (int32_t command : {EFFECT_SETPARAMS, EFFECT_RENDER}) {
    harness::Frame frame(2, 2, Argb(1, 2, 3, 4));
    frame.record.hwndOwner = PtrWord(kOwner);
    harness::BoxRecorder boxes;
    harness::DialogUser user({Click(IDOK)});
    ResetControl();
    // Armed only after the frame, recorder and scripted user are built, and disarmed straight
    // after the call, so that the failure hits the plugin's own allocation.
    PlatformFailAllocations(0, 1);
    EXPECT_EQ(plugin(1, command, &frame.record), 1) << command;
    PlatformFailAllocations(0, 0);
    ASSERT_EQ(boxes.shown().size(), 1u);
    const harness::Box& box = boxes.shown()[0];
    EXPECT_EQ(box.owner, kOwner);
    EXPECT_EQ(box.text, "Not enough RAM to Complete operation.");
    EXPECT_EQ(box.caption, "Matte Plug-in");
    EXPECT_EQ(box.style, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(frame.record.hParams, 0u);
    // The user stood ready to click OK, so an empty list shows that the plugin gave up before
    // trying a dialog.
    EXPECT_TRUE(user.opened.empty());
    EXPECT_EQ(Control().loads, 0);
    for (uint32_t p : frame.pixels) EXPECT_EQ(p, Argb(1, 2, 3, 4));
    EXPECT_EQ(frame.record.renderFlags, 0u);
  }
}

// A handle that cannot be locked, or a block shorter than its word: nothing read or written
// through it, the handle kept, no dialog, and the render inverts red, green and blue.
TEST(Invert, UnusableBlockIsLeftAlone) {
  harness::Plugin plugin("invert");
  // Allocating and freeing yields a handle that is not null but no longer names a block, so the
  // plugin cannot take it for a new instance.
  const HGLOBAL dead = GlobalAlloc(GMEM_MOVEABLE, 4);
  GlobalFree(dead);
  // Had this 0x8 been read, only alpha would be inverted; the expected (1, 253, 252, 251) shows
  // the default 7 in use instead.
  const HGLOBAL shortBlock = harness::MakeRawBlock({0x8}, 1);
  for (HGLOBAL handle : {dead, shortBlock}) {
    // Counted before the plugin runs, so that a replacement block it allocated, or a handle it
    // freed, would change the total.
    const size_t blocks = PlatformLiveBlocks();
    harness::Frame frame(2, 2, Argb(1, 2, 3, 4));
    frame.record.hParams = handle;
    harness::DialogUser user({Click(kAlpha), Click(IDOK)});
    EXPECT_EQ(SetParams(plugin, frame), 0);
    EXPECT_TRUE(user.opened.empty());
    EXPECT_EQ(harness::Render(plugin, frame), 0);
    for (uint32_t p : frame.pixels) EXPECT_EQ(p, Argb(1, 253, 252, 251));
    EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
    EXPECT_EQ(frame.record.hParams, handle);
    EXPECT_EQ(PlatformLiveBlocks(), blocks);
    EXPECT_EQ(PlatformLockCount(handle), 0u);
  }
  GlobalFree(shortBlock);
}

// An abort answered at row r leaves rows r and above; a frame of 0 rows reports (0, 0) only.
TEST(Invert, AbortAndEmptyFrames) {
  harness::Plugin plugin("invert");
  // The expected pixel is the default inversion: 0, 1, 2 become 255, 254, 253 and alpha 7 stays.
  harness::ExpectAbortsAndEmptyFrame(plugin, {}, Argb(7, 0, 1, 2), Argb(7, 255, 254, 253));
}

}  // namespace
