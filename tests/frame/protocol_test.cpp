// The entry protocol as ZEMLO sees it, through real plug-ins: lumalift (one effect with an icon)
// and the fixture (two effects, long texts, a missing icon, a float parameter).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "harness.h"

namespace {

// Sends commands to loaded plug-ins and checks the reply, the record and what the plug-in still
// holds afterwards. The fixture compares the platform's live block count with a baseline taken
// before each test, while Control() sets how the test callback module behaves and records what was
// asked of it. The message boxes shown end up in boxes_. An EFFECT_INFO call hands out blocks that
// stay valid until the next call to the same plug-in, so a test has to look at them before it
// sends another command.
class Protocol : public ::testing::Test {
 protected:
  // Both plug-ins are loaded by now, so blocks made while loading them count towards the baseline
  // and not as held. The counts are unsigned: freeing a block that was there before the baseline
  // would make held() wrap to a huge number.
  void SetUp() override {
    ResetControl();
    PlatformFailAllocations(0, 0);
    baseline_ = PlatformLiveBlocks();
  }
  void TearDown() override { PlatformFailAllocations(0, 0); }
  // Blocks and resources the plug-in holds now.
  size_t held() const { return PlatformLiveBlocks() - baseline_; }

  harness::BoxRecorder boxes_;  // from construction to after TearDown
  harness::Plugin lumalift_{"lumalift"};
  harness::Plugin fixture_{harness::Plugin::Path{harness::FixturePlugin()}};
  size_t baseline_ = 0;
};

// Copies the text, so the result stays good after the block is freed. The word must not be 0,
// which is why tests that expect no name compare the word itself.
std::string Text(Word w) { return WordPtr<const char>(w); }
// Goes from the locked pointer back to its handle, so this is the size of the block and not the
// length of the text in it.
size_t BlockSize(Word w) { return GlobalSize(GlobalHandle(WordPtr<const void>(w))); }

TEST_F(Protocol, InfoDescribesTheEffectInBlocksItHolds) {
  EffectInfo info;
  // The fill makes a field the plug-in leaves unwritten show up as 0xABABABAB, where a zeroed
  // record would hide it.
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(lumalift_(1, EFFECT_INFO, &info), 0);
  EXPECT_EQ(info.effectKind, 1u);
  EXPECT_EQ(info.inputCount, 1u);
  EXPECT_EQ(Text(info.name), "Adjust Brightness");
  EXPECT_EQ(Text(info.description), "This video effect will adjust the brightness of the video.");
  EXPECT_EQ(info.reserved4, 1u);
  EXPECT_EQ(info.reserved5, 0u);
  EXPECT_EQ(info.hasIcon, 1u);
  for (Word w : info.reserved8) EXPECT_EQ(w, 0u);
  EXPECT_EQ(info.outputMode, 2u);
  EXPECT_EQ(BlockSize(info.name), EFFECT_NAME_BYTES);
  EXPECT_EQ(BlockSize(info.description), EFFECT_DESCRIPTION_BYTES);
  EXPECT_EQ(BlockSize(info.iconBits), EFFECT_ICON_BYTES);
  EXPECT_EQ(held(), 3u);
  // The three held blocks are the name, the description and the icon's pixels. The icon's resource
  // is counted apart from them and stays loaded as long as they do.
  EXPECT_EQ(PlatformLoadedResources(), 1u);
  // Each block stays locked while the plug-in holds it.
  EXPECT_EQ(PlatformLockCount(GlobalHandle(WordPtr<const void>(info.name))), 1u);

  // The icon is the bitmap's pixels, past the file and information headers.
  std::ifstream file(harness::SourceDir() + "effects/lumalift/_1PICON1.bmp", std::ios::binary);
  const std::vector<char> bmp{std::istreambuf_iterator<char>(file), {}};
  ASSERT_EQ(bmp.size(), 14 + 40 + EFFECT_ICON_BYTES);
  // The headers take 14 + 40 = 54 bytes. The size asserted above keeps this comparison inside the
  // file's data.
  EXPECT_EQ(std::memcmp(WordPtr<const void>(info.iconBits), bmp.data() + 54, EFFECT_ICON_BYTES), 0);
}

TEST_F(Protocol, LongTextsGetBlocksOfTheirLengthAndAMissingIconIsNoFailure) {
  EffectInfo info;
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(fixture_(1, EFFECT_INFO, &info), 0);
  EXPECT_EQ(Text(info.name), "Fixture Effect Name 22");
  // The name has 22 characters and its NUL makes 23. The fixed sizes seen for the other plug-in
  // are therefore a minimum, and a longer text gets a block that fits it exactly.
  EXPECT_EQ(BlockSize(info.name), 23u);
  EXPECT_EQ(BlockSize(info.description), Text(info.description).size() + 1);
  EXPECT_GT(BlockSize(info.description), EFFECT_DESCRIPTION_BYTES);
  EXPECT_EQ(info.hasIcon, 1u);  // found whatever the case of its name
  EXPECT_EQ(info.effectKind, 2u);
  EXPECT_EQ(info.inputCount, 2u);
  EXPECT_EQ(info.outputMode, 0u);

  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(fixture_(2, EFFECT_INFO, &info), 0);
  EXPECT_EQ(Text(info.name), "No Icon");
  EXPECT_EQ(info.hasIcon, 0u);
  EXPECT_EQ(info.iconBits, 0u);
  for (Word w : info.reserved8) EXPECT_EQ(w, 0u);
  // Only the second effect's name and description remain: the call for it has released the three
  // blocks and the icon resource of the first.
  EXPECT_EQ(held(), 2u);
  EXPECT_EQ(PlatformLoadedResources(), 0u);

  // An index past the effects describes nothing and reads nothing outside the tables.
  std::memset(&info, 0xAB, sizeof info);
  EXPECT_EQ(fixture_(3, EFFECT_INFO, &info), 0);
  EXPECT_EQ(info.name, 0u);
  EXPECT_EQ(info.hasIcon, 0u);
  harness::Frame frame(1, 1);
  EXPECT_EQ(fixture_(1, EFFECT_COUNT, &frame.record), 2);
}

TEST_F(Protocol, EveryLaterCallFreesWhatTheLastInfoHandedOut) {
  EffectInfo info{};
  // The list includes -1 and 5, which are no commands: the release comes before the command is
  // looked at.
  for (int32_t command :
       {EFFECT_ABOUT, EFFECT_COUNT, EFFECT_INFO, EFFECT_SETPARAMS, EFFECT_RENDER, -1, 5}) {
    ASSERT_EQ(lumalift_(1, EFFECT_INFO, &info), 0);
    ASSERT_EQ(held(), 3u);
    // The handle is taken before the next call, because the pointer in info.name is stale after
    // it. A size of 0 for this handle then proves that the old block went, even when a second
    // EFFECT_INFO brings the count back to 3.
    const HGLOBAL nameBlock = GlobalHandle(WordPtr<const void>(info.name));
    harness::Frame frame(1, 1);
    EffectInfo second{};
    void* record = command == EFFECT_INFO ? static_cast<void*>(&second) : &frame.record;
    lumalift_(1, command, record);
    EXPECT_EQ(held(), command == EFFECT_INFO ? 3u : 0u) << "command " << command;
    EXPECT_EQ(PlatformLoadedResources(), command == EFFECT_INFO ? 1u : 0u) << "command " << command;
    EXPECT_EQ(GlobalSize(nameBlock), 0u) << "command " << command;
  }
}

// A module unloaded right after EFFECT_INFO takes its resources with it: no loaded resource is
// left pointing into it. The description blocks stay: they are the host's to free.
TEST_F(Protocol, UnloadingAPluginDropsTheResourceItsLastInfoLoaded) {
  // Taken before the plug-in is loaded, so the test measures a difference and does not depend on
  // what else has a resource loaded.
  const size_t loaded = PlatformLoadedResources();
  EffectInfo info{};
  {
    // The inner scope unloads the module at its closing brace, while info lives on outside it to
    // show that the name can still be read.
    harness::Plugin tint("tint");  // loaded by nothing else here, so it really goes
    ASSERT_EQ(tint(1, EFFECT_INFO, &info), 0);
    EXPECT_EQ(PlatformLoadedResources(), loaded + 1);
  }
  EXPECT_EQ(PlatformLoadedResources(), loaded);
  EXPECT_EQ(Text(info.name), "Adjust Tint");
  for (Word block : {info.name, info.description, info.iconBits})
    GlobalFree(GlobalHandle(WordPtr<const void>(block)));
}

TEST_F(Protocol, UnknownCommandsDoNothingElse) {
  for (int32_t command : {-1, 5, 1000}) {
    harness::Frame frame(2, 2, 0x11223344);
    // This is not a handle the test got from an allocation, so it serves as a marker: the byte
    // comparison below fails if the command clears or replaces it.
    frame.record.hParams = 0x12345;
    const EffectRecord before = frame.record;
    EXPECT_EQ(lumalift_(1, command, &frame.record), 0);
    EXPECT_EQ(std::memcmp(&before, &frame.record, sizeof before), 0);
    for (uint32_t p : frame.pixels) EXPECT_EQ(p, 0x11223344u);
    EXPECT_TRUE(boxes_.shown().empty());
  }
}

TEST_F(Protocol, CountClearsHParamsWithoutFreeingTheBlock) {
  harness::Frame frame(1, 1);
  const HGLOBAL block = harness::ConstantBlock({5});
  frame.record.hParams = block;
  // The effect index 7 is past the only effect, yet the count is still 1: this command does not
  // depend on the index.
  EXPECT_EQ(lumalift_(7, EFFECT_COUNT, &frame.record), 1);
  EXPECT_EQ(frame.record.hParams, 0u);
  // One constant parameter takes seven words: two of header, a key count and two keys of two
  // words. The local handle is needed to free the block, since the record no longer has it.
  EXPECT_EQ(GlobalSize(block), 4u * 7);
  GlobalFree(block);
}

TEST_F(Protocol, AboutShowsTitleAndNoticeUnderTheCaption) {
  harness::Frame frame(1, 1);
  const EffectRecord before = frame.record;
  EXPECT_EQ(lumalift_(1, EFFECT_ABOUT, &frame.record), 0);
  ASSERT_EQ(boxes_.shown().size(), 1u);
  const harness::Box& box = boxes_.shown()[0];
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(box.caption, "Brightness");
  // rfind with position 0 can only match at the start, so this tests a prefix. The size check
  // after it asks for some notice text behind the title without fixing its wording.
  EXPECT_EQ(box.text.rfind("Video Brightness.\n\n", 0), 0u);
  EXPECT_GT(box.text.size(), std::strlen("Video Brightness.\n\n"));
  EXPECT_EQ(box.style, MB_OK);
  EXPECT_EQ(std::memcmp(&before, &frame.record, sizeof before), 0);
}

TEST_F(Protocol, OutOfMemoryAtEachBlockShowsTheBoxAndReturnsOne) {
  // Allocation 1 is the name block, 2 the description block, 3 the icon block.
  for (uint32_t failing = 1; failing <= 3; ++failing) {
    EffectInfo info{};
    // The first argument is how many allocations still succeed and the second how many then fail.
    // With failing = 3, name and description are made and the icon block is refused.
    PlatformFailAllocations(failing - 1, 1);
    boxes_.clear();
    EXPECT_EQ(lumalift_(1, EFFECT_INFO, &info), 1) << "failing " << failing;
    ASSERT_EQ(boxes_.shown().size(), 1u);
    const harness::Box& box = boxes_.shown()[0];
    EXPECT_EQ(box.text, "Not enough Ram to complete this operation.");
    EXPECT_EQ(box.caption, "ZEMLO Library");
    EXPECT_EQ(box.style, 0x30u);
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(info.name != 0, failing > 1);
    EXPECT_EQ(info.description != 0, failing > 2);
    // The icon is marked as present before its pixels have a block, so when allocation 3 fails
    // hasIcon is 1 while iconBits is 0. A reader must test iconBits before using it.
    EXPECT_EQ(info.hasIcon, failing > 2 ? 1u : 0u);
    EXPECT_EQ(info.iconBits, 0u);
    EXPECT_EQ(held(), failing - 1);
    // What was held is released by the next call.
    harness::Frame frame(1, 1);
    lumalift_(1, EFFECT_COUNT, &frame.record);
    EXPECT_EQ(held(), 0u);
    EXPECT_EQ(PlatformLoadedResources(), 0u);
  }
}

TEST_F(Protocol, SetParamsHandsTheTablesToTheDialogAndReleasesTheModule) {
  harness::Frame frame(1, 1);
  const HGLOBAL block = harness::ConstantBlock({40});
  Control().dialogResult = block;
  EXPECT_EQ(lumalift_(1, EFFECT_SETPARAMS, &frame.record), 0);
  ASSERT_EQ(Control().dialogCalls.size(), 1u);
  const TestDialogCall& call = Control().dialogCalls[0];
  EXPECT_EQ(call.paramCount, 1);
  // The tables have six entries whatever the effect uses; paramCount says that only the first one
  // counts here.
  EXPECT_EQ(call.minValues, (std::vector<int32_t>{-100, 0, 0, 0, 0, 0}));
  EXPECT_EQ(call.maxValues, (std::vector<int32_t>{100, 0, 0, 0, 0, 0}));
  EXPECT_EQ(call.startValues, (std::vector<int32_t>(6, 0)));
  EXPECT_EQ(call.endValues, (std::vector<int32_t>(6, 0)));
  EXPECT_EQ(call.paramFlags, (std::vector<int32_t>(6, 0)));
  EXPECT_EQ(call.paramNames, (std::vector<std::string>{"Brightness", " ", " ", " ", "", ""}));
  EXPECT_EQ(call.title, "Adjust Brightness");
  EXPECT_FALSE(call.noticeText.empty());
  // The dialog gets the address of the record's own field and stores the new handle through it, so
  // nothing is copied back after the call. The block then belongs to the caller, which frees it
  // below.
  EXPECT_EQ(call.hParams, &frame.record.hParams);
  EXPECT_EQ(frame.record.hParams, block);
  EXPECT_EQ(Control().loads, 1);
  EXPECT_EQ(Control().unloads, 1);
  GlobalFree(block);
}

TEST_F(Protocol, FloatParametersAreFlaggedToTheDialog) {
  harness::Frame frame(1, 1);
  EXPECT_EQ(fixture_(1, EFFECT_SETPARAMS, &frame.record), 0);
  ASSERT_EQ(Control().dialogCalls.size(), 1u);
  EXPECT_EQ(Control().dialogCalls[0].paramCount, 2);
  EXPECT_EQ(Control().dialogCalls[0].paramFlags[1], PARAM_FLAG_FLOAT);
  EXPECT_EQ(Control().dialogCalls[0].title, "Fixture Dialog");
  EXPECT_EQ(frame.record.hParams, 0u);  // a dialog that leaves it alone
}

// Where the callback module is missing or incomplete, the plug-in runs without callbacks.
TEST_F(Protocol, BindingFallsBackToNoCallbacks) {
  // Repeated slashes name the same directory, so the padding changes only the length: 300 - 13 =
  // 287 characters. The test directory's own path must not be longer than that, or the unsigned
  // subtraction wraps.
  const std::string fits =
      harness::TestHostDir() +
      std::string(CALLBACK_PATH_BYTES - 13 - harness::TestHostDir().size(), '/');
  struct Case {
    std::string hostDir;
    bool loads, supplies;
  } cases[] = {
      {harness::TestHostDir(), true, true},
      {fits, true, true},  // hostDir + "callback.dll" + NUL fills the 300 bytes exactly
      {fits + "/", false, false},
      {harness::EmptyHostDir(), false, false},
      {harness::NoExportHostDir(), true, false},
  };
  // Rendering must succeed in each row, with or without callbacks: brightness 100 takes the
  // colours to 255 and keeps alpha 1. Where progress is supplied, two rows give three calls, one
  // per row and one at the end. A module that loads but exports nothing must still be unloaded.
  for (const Case& c : cases) {
    harness::Frame frame(2, 2, harness::Argb(1, 2, 3, 4));
    frame.hostDir = c.hostDir;
    frame.record.hParams = harness::ConstantBlock({100});
    EXPECT_EQ(harness::Render(lumalift_, frame), 0);
    EXPECT_EQ(Control().loads, c.loads ? 1 : 0) << c.hostDir;
    EXPECT_EQ(Control().unloads, Control().loads) << c.hostDir;
    EXPECT_EQ(Control().progress.size(), c.supplies ? 3u : 0u) << c.hostDir;
    EXPECT_EQ(frame.pixels[3], harness::Argb(1, 255, 255, 255)) << c.hostDir;
    GlobalFree(frame.record.hParams);
  }
}

TEST_F(Protocol, CallbacksNotSuppliedAreSkipped) {
  harness::Frame frame(3, 1, harness::Argb(0, 10, 10, 10));
  frame.record.hParams = harness::ConstantBlock({-100});
  ResetControl();
  Control().supplyProgress = false;
  // An abort is asked for on the first call, but the function that would report it is not
  // supplied. All three pixels going from 10 to 0 shows that the render ran on regardless.
  Control().abortOnCall = 1;
  Control().supplyAbort = false;
  frame.record.pixels = PtrWord(frame.pixels.data());
  frame.record.hostDir = PtrWord(frame.hostDir.c_str());
  EXPECT_EQ(lumalift_(1, EFFECT_RENDER, &frame.record), 0);
  // Both names are looked up even though the first is not found: one missing callback does not
  // stop the search for the other.
  EXPECT_EQ(Control().lookups, (std::vector<std::string>{"ProgressIndicate", "TestAbort"}));
  for (uint32_t p : frame.pixels) EXPECT_EQ(p, 0u);
  GlobalFree(frame.record.hParams);
}

TEST_F(Protocol, AbortAtARowLeavesItAndTheRowsAboveUntouched) {
  for (int32_t abortRow = 0; abortRow < 4; ++abortRow) {
    harness::Frame frame(4, 3, harness::Argb(7, 100, 100, 100));
    frame.record.hParams = harness::ConstantBlock({100});
    ResetControl();
    // Calls are counted from 1 and rows from 0. Progress is reported before the abort test of the
    // same row, so abortRow = 2 gives (0, 4), (1, 4), (2, 4) and no closing (4, 4). Rows 0 and 1
    // are finished, 2 and 3 keep their pixels.
    Control().abortOnCall = abortRow + 1;
    frame.record.pixels = PtrWord(frame.pixels.data());
    EXPECT_EQ(lumalift_(1, EFFECT_RENDER, &frame.record), 0);
    for (int32_t row = 0; row < 4; ++row)
      EXPECT_EQ(frame.at(row, 2),
                row < abortRow ? harness::Argb(7, 255, 255, 255) : harness::Argb(7, 100, 100, 100));
    ASSERT_FALSE(Control().progress.empty());
    EXPECT_EQ(Control().progress.back(), std::make_pair(abortRow, 4));
    EXPECT_EQ(Control().progress.size(), size_t(abortRow + 1));
    EXPECT_TRUE(frame.record.renderFlags & EFFECT_FLAG_ALPHA_KEPT);
    GlobalFree(frame.record.hParams);
  }
}

TEST_F(Protocol, EmptyOrNegativeFramesTouchNothing) {
  // The closing progress call passes the row count as it stands, so -3 rows report (-3, -3). With
  // no columns the rows are still walked, which gives one call for each of the two and the closing
  // one.
  struct Case {
    int32_t rows, columns;
    std::vector<std::pair<int32_t, int32_t>> progress;
  } cases[] = {
      {0, 4, {{0, 0}}},
      {-3, 4, {{-3, -3}}},
      {2, 0, {{0, 2}, {1, 2}, {2, 2}}},
      {2, -5, {{0, 2}, {1, 2}, {2, 2}}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> guard(4, 0x55555555);
    harness::Frame frame(1, 1);
    // The frame is built with one pixel and only the record's sizes are overwritten. Its pixel
    // pointer is then aimed at guard, where a stray write would show.
    frame.record.rows = IntWord(c.rows);
    frame.record.columns = IntWord(c.columns);
    frame.record.hParams = harness::ConstantBlock({100});
    ResetControl();
    frame.record.pixels = PtrWord(guard.data());
    EXPECT_EQ(lumalift_(1, EFFECT_RENDER, &frame.record), 0);
    EXPECT_EQ(Control().progress, c.progress);
    for (uint32_t p : guard) EXPECT_EQ(p, 0x55555555u);
    GlobalFree(frame.record.hParams);
  }
}

// A block that cannot be locked, or whose counts claim more than it holds, gives the defaults.
TEST_F(Protocol, UnreadableParameterBlocksGiveTheDefaults) {
  // The handle is kept after the free so that a row below can pass it as a stale one.
  const HGLOBAL freed = harness::ConstantBlock({100});
  GlobalFree(freed);
  const std::vector<uint32_t> words = harness::KeyframeWords({{{0, 100}, {1000, 100}}});
  struct Case {
    const char* what;
    HGLOBAL block;
  } cases[] = {
      {"freed handle", freed},
      {"never allocated", 0x7777},
      {"truncated keys", harness::MakeRawBlock(words, 4)},
      {"no track", harness::MakeRawBlock({0, 0})},
      {"count beyond the block", harness::MakeRawBlock({0, 1, 0x7FFFFFFF, 0, 100, 1000, 100})},
      {"negative key count", harness::MakeRawBlock({0, 1, 0xFFFFFFFE, 0, 100, 1000, 100})},
      {"two bytes", harness::MakeRawBlock({0}, 2)},
  };
  // The default brightness is 0, so the pixel must come back unchanged. The damaged key blocks
  // hold 100, and a reader that trusted them would turn it white.
  for (const Case& c : cases) {
    harness::Frame frame(1, 2, harness::Argb(3, 20, 30, 40));
    frame.record.hParams = c.block;
    EXPECT_EQ(harness::Render(lumalift_, frame), 0) << c.what;
    EXPECT_EQ(frame.pixels[1], harness::Argb(3, 20, 30, 40)) << c.what;
    EXPECT_EQ(PlatformLockCount(c.block), 0u) << c.what;  // unlocked again
    GlobalFree(c.block);
  }
}

TEST_F(Protocol, RenderEvaluatesAtTheFrameTimeAndNeverFreesTheBlock) {
  harness::Frame frame(1, 2);
  frame.record.hParams = harness::MakeKeyframeBlock({{{0, -5}, {1000, 5}}});
  struct Case {
    int32_t frame, frameCount, index;
    uint32_t value;
  } cases[] = {
      {7, 10, 1, 1},              // ms 699 of -5..5 gives 1.99, truncated
      {0, 10, 2, uint32_t(-5)},   // the effect index reaches the render
      {11, 10, 1, uint32_t(-1)},  // past the end: no value, the caller's default
      {3, 0, 1, uint32_t(-5)},    // no frame count: time 0
  };
  // The fixture writes the effect index to pixel 0 and the evaluated parameter to pixel 1. Frame 7
  // of 10 gives -5 + 10 x 699 / 1000 = 1.99, stored as 1; frame 11 lies past the last key, so the
  // default -1 appears.
  for (const Case& c : cases) {
    frame.SetTime(c.frame, c.frameCount);
    EXPECT_EQ(harness::Render(fixture_, frame, c.index), 0);
    EXPECT_EQ(frame.pixels[0], uint32_t(c.index));
    EXPECT_EQ(frame.pixels[1], c.value) << c.frame << "/" << c.frameCount;
  }
  // The same block served all four renders; a size above 0 shows that none of them freed it.
  EXPECT_GT(GlobalSize(frame.record.hParams), 0u);
  GlobalFree(frame.record.hParams);
}

}  // namespace
