/*
 * Plays the host for a plug-in: it loads the binary, fills the records the entry point reads,
 * sends commands and compares what comes back. A Frame or TransitionFrame owns the images while
 * its record carries only their addresses, so Render writes those addresses again before each
 * command. What the callback module saw arrives through the global Control(), which has to be
 * reset before a command and read before the next reset. Message boxes and dialogs are caught by
 * handlers that BoxRecorder and DialogUser install for their own lifetime.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <cstring>

namespace harness {

// The closing slash is part of the result, because Plugin appends the file name directly to it.
std::string BinDir() { return ZEMLO_BIN_DIR "/"; }
std::string TestHostDir() { return ZEMLO_TEST_HOST_DIR "/"; }
std::string NoExportHostDir() { return ZEMLO_NOEXPORT_HOST_DIR "/"; }
std::string EmptyHostDir() { return ZEMLO_EMPTY_HOST_DIR "/"; }

std::string FixturePlugin() { return ZEMLO_FIXTURE_PLUGIN; }
std::string SourceDir() { return ZEMLO_SOURCE_DIR "/"; }

Plugin::Plugin(const std::string& name) : Plugin(Path{BinDir() + name + ".vfx"}) {}

Plugin::Plugin(const Path& where) {
  const std::string& path = where.path;
  module_ = LoadLibraryA(path.c_str());
  if (!module_) ADD_FAILURE() << "cannot load " << path;
  entry_ = reinterpret_cast<EntryPointProc>(GetProcAddress(module_, "ENTRYPOINT"));
  if (!entry_) ADD_FAILURE() << path << " has no ENTRYPOINT";
}

Plugin::~Plugin() {
  if (module_) FreeLibrary(module_);
}

// Negative sizes give an empty buffer, while the record still receives the numbers as passed, so a
// plug-in can be tried with them. A 3 x 5 frame holds 15 pixels; -1 x 5 holds none but reports -1
// rows.
Frame::Frame(int32_t rows, int32_t columns_, uint32_t fill)
    : pixels(size_t(rows > 0 ? rows : 0) * size_t(columns_ > 0 ? columns_ : 0), fill),
      columns(columns_) {
  record.rows = IntWord(rows);
  record.columns = IntWord(columns);
  record.pixels = PtrWord(pixels.data());
  record.hostDir = PtrWord(hostDir.c_str());
  SetTime(0, 10);
}

// The base is built first, so both extra images take their size from pixels and share its clamping
// of negative dimensions.
TransitionFrame::TransitionFrame(int32_t rows, int32_t columns, uint32_t inputFill,
                                 uint32_t outputFill, uint32_t destFill)
    : Frame(rows, columns, inputFill),
      output(pixels.size(), outputFill),
      dest(pixels.size(), destFill) {}

void Frame::SetTime(int32_t frame, int32_t frameCount) {
  record.frame = IntWord(frame);
  record.frameCount = IntWord(frameCount);
}

std::vector<uint32_t> KeyframeWords(const std::vector<IntKeys>& tracks) {
  // The layout is a zero word, the track count, then for each track its key count and its time and
  // value pairs. One track with keys (0, 5) and (1000, 5) becomes 0, 1, 2, 0, 5, 1000, 5.
  std::vector<uint32_t> words = {0, static_cast<uint32_t>(tracks.size())};
  for (const IntKeys& keys : tracks) {
    words.push_back(static_cast<uint32_t>(keys.size()));
    for (auto [time, value] : keys) {
      words.push_back(static_cast<uint32_t>(time));
      words.push_back(static_cast<uint32_t>(value));
    }
  }
  return words;
}

HGLOBAL MakeRawBlock(const std::vector<uint32_t>& words, size_t truncateBytes) {
  // Cutting bytes leaves the counts inside the block unchanged, so they promise more than the
  // block holds: seven words less 4 bytes give 24 bytes. truncateBytes must not exceed the size of
  // the words.
  const size_t bytes = words.size() * 4 - truncateBytes;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  void* data = GlobalLock(block);
  std::memcpy(data, words.data(), bytes);
  GlobalUnlock(block);
  return block;
}

HGLOBAL MakeKeyframeBlock(const std::vector<IntKeys>& tracks) {
  return MakeRawBlock(KeyframeWords(tracks));
}

HGLOBAL MakeFloatKeyframeBlock(const std::vector<FloatKeys>& tracks) {
  std::vector<IntKeys> bits;
  for (const FloatKeys& keys : tracks) {
    IntKeys track;
    for (auto [time, value] : keys) {
      int32_t raw;
      // The bits are copied, not converted, so 1.0f is stored as 0x3F800000 and passes through the
      // integer path untouched. Times stay plain integers.
      std::memcpy(&raw, &value, sizeof raw);
      track.emplace_back(time, raw);
    }
    bits.push_back(track);
  }
  return MakeKeyframeBlock(bits);
}

HGLOBAL ConstantBlock(std::initializer_list<int32_t> values) {
  std::vector<IntKeys> tracks;
  // Equal values at both ends of the time range keep the track constant at whatever time the frame
  // has.
  for (int32_t v : values) tracks.push_back({{0, v}, {1000, v}});
  return MakeKeyframeBlock(tracks);
}

int32_t Render(const Plugin& plugin, Frame& frame, int32_t index) {
  // Resetting first means Control() afterwards describes this render alone. The addresses are
  // taken again because resizing pixels or assigning hostDir since construction may have moved the
  // storage.
  ResetControl();
  frame.record.pixels = PtrWord(frame.pixels.data());
  frame.record.hostDir = PtrWord(frame.hostDir.c_str());
  return plugin(index, EFFECT_RENDER, &frame.record);
}

int32_t Render(const Plugin& plugin, TransitionFrame& frame, int32_t index) {
  frame.record.outputChannelPixels = PtrWord(frame.output.data());
  frame.record.destPixels = PtrWord(frame.dest.data());
  // The cast picks the Frame overload; without it this function would call itself without end.
  return Render(plugin, static_cast<Frame&>(frame), index);
}

namespace {

// The handler is a plain function with no context argument, so the list is shared here instead of
// belonging to a recorder. A second recorder would clear the first one's boxes.
std::vector<Box>& Shown() {
  static std::vector<Box> boxes;
  return boxes;
}

int RecordBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  // Text and caption become strings of their own, so they stay readable after the plug-in's
  // buffers are gone. IDOK answers as if the user had pressed OK.
  Shown().push_back({owner, text, caption, style});
  return IDOK;
}

}  // namespace

BoxRecorder::BoxRecorder() {
  Shown().clear();
  PlatformSetMessageBoxHandler(RecordBox);
}

BoxRecorder::~BoxRecorder() { PlatformSetMessageBoxHandler(nullptr); }

const std::vector<Box>& BoxRecorder::shown() const { return Shown(); }

void BoxRecorder::clear() { Shown().clear(); }

EffectInfo ExpectDescription(const Plugin& plugin, int32_t index, const Description& want) {
  SCOPED_TRACE(want.name);
  EffectInfo info{};
  EXPECT_EQ(plugin(index, EFFECT_INFO, &info), 0);
  EXPECT_STREQ(WordPtr<const char>(info.name), want.name.c_str());
  EXPECT_STREQ(WordPtr<const char>(info.description), want.description.c_str());
  EXPECT_EQ(info.effectKind, want.effectKind);
  EXPECT_EQ(info.inputCount, want.inputCount);
  EXPECT_EQ(info.outputMode, want.outputMode);
  EXPECT_EQ(info.hasIcon, want.hasIcon ? 1u : 0u);
  return info;
}

void ExpectAbout(const Plugin& plugin, const std::string& caption, const std::string& titleLine,
                 int32_t index) {
  Frame frame(1, 1);
  BoxRecorder boxes;
  EXPECT_EQ(plugin(index, EFFECT_ABOUT, &frame.record), 0);
  // A fatal check, since back() on an empty list is undefined. With several boxes only the last is
  // examined.
  ASSERT_FALSE(boxes.shown().empty()) << caption;
  const Box& box = boxes.shown().back();
  EXPECT_EQ(box.caption, caption);
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test; the text after the blank line is free.
  EXPECT_EQ(box.text.rfind(titleLine + "\n\n", 0), 0u) << box.text;
}

void ExpectDialog(const Plugin& plugin, const DialogTables& want) {
  SCOPED_TRACE(want.title);
  Frame frame(1, 1);
  ResetControl();
  EXPECT_EQ(plugin(1, EFFECT_SETPARAMS, &frame.record), 0);
  // Stops here unless there was exactly one call, because the next line indexes it.
  ASSERT_EQ(Control().dialogCalls.size(), 1u);
  const TestDialogCall& call = Control().dialogCalls[0];
  EXPECT_EQ(call.paramCount, want.paramCount);
  EXPECT_EQ(call.minValues, want.min);
  EXPECT_EQ(call.maxValues, want.max);
  EXPECT_EQ(call.startValues, want.start);
  EXPECT_EQ(call.endValues, want.end);
  EXPECT_EQ(call.paramNames, want.names);
  EXPECT_EQ(call.paramFlags, want.flags);
  EXPECT_EQ(call.title, want.title);
  // Compares addresses, not contents: the dialog must be given the record's own field, so that a
  // new block it stores lands in the record.
  EXPECT_EQ(call.hParams, &frame.record.hParams);
  EXPECT_EQ(Control().unloads, Control().loads);
}

void ExpectNoDialog(const Plugin& plugin, int32_t index) {
  Frame frame(1, 1);
  // A recognisable value that is no real block, so any write to the field shows up below.
  frame.record.hParams = 0x1234;
  ResetControl();
  EXPECT_EQ(plugin(index, EFFECT_SETPARAMS, &frame.record), 0);
  EXPECT_EQ(Control().loads, 0);
  EXPECT_TRUE(Control().dialogCalls.empty());
  EXPECT_EQ(frame.record.hParams, 0x1234u);
}

void ExpectNoBlockKeepsTheFrame(const Plugin& plugin, int32_t rows, int32_t columns,
                                uint32_t fill) {
  Frame frame(rows, columns, fill);
  EXPECT_EQ(Render(plugin, frame), 0);
  for (uint32_t p : frame.pixels) EXPECT_EQ(p, fill);
  Progress expected;
  // The upper bound is inclusive: 2 rows expect (0, 2), (1, 2) and the closing (2, 2).
  for (int32_t row = 0; row <= rows; ++row) expected.emplace_back(row, rows);
  EXPECT_EQ(Control().progress, expected);
  EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
}

void ExpectAbortsAndEmptyFrame(const Plugin& plugin, std::initializer_list<int32_t> params,
                               uint32_t in, uint32_t out) {
  // The value -1 stands for a run without an abort.
  for (int32_t abortRow : {0, 1, 2, -1}) {
    Frame frame(3, 5, in);
    if (params.size()) frame.record.hParams = ConstantBlock(params);
    ResetControl();
    // Calls count from 1, so row 1 means the second call, and -1 becomes 0, which never aborts.
    // The plug-in is called directly because Render would reset Control() and lose this setting.
    Control().abortOnCall = abortRow + 1;
    frame.record.pixels = PtrWord(frame.pixels.data());
    EXPECT_EQ(plugin(1, EFFECT_RENDER, &frame.record), 0);
    for (int32_t row = 0; row < 3; ++row)
      for (int32_t column = 0; column < 5; ++column)
        EXPECT_EQ(frame.at(row, column), row < abortRow || abortRow < 0 ? out : in)
            << "abort at " << abortRow << " row " << row;
    ASSERT_FALSE(Control().progress.empty()) << "abort at " << abortRow;
    EXPECT_EQ(Control().progress.back(),
              abortRow < 0 ? std::make_pair(3, 3) : std::make_pair(abortRow, 3));
    // An abort at row 1 leaves two reports, (0, 3) and (1, 3); a full run leaves one for each of
    // the three rows and a final one.
    EXPECT_EQ(Control().progress.size(), abortRow < 0 ? 4u : size_t(abortRow + 1));
    EXPECT_EQ(frame.record.renderFlags, EFFECT_FLAG_ALPHA_KEPT);
    if (frame.record.hParams) GlobalFree(frame.record.hParams);
  }
  Frame empty(0, 4);
  EXPECT_EQ(Render(plugin, empty), 0);
  EXPECT_EQ(Control().progress, (Progress{{0, 0}}));
}

namespace {

INT_PTR DriveDialog(HWND dialog, void* context) {
  auto& user = *static_cast<DialogUser*>(context);
  // The snapshot is completed and stored before any step runs, so it shows the dialog as it
  // opened. Without a template the loop is skipped and the null layout is still recorded.
  DialogUser::Opened opened{PlatformDialogTemplateOf(dialog), {}, {}, PlatformFocus(), dialog};
  for (int32_t i = 0; opened.layout && i < opened.layout->controlCount; ++i) {
    const int32_t id = opened.layout->controls[i].id;
    if (!std::strcmp(opened.layout->controls[i].className, "button"))
      opened.checks[id] = IsDlgButtonChecked(dialog, id);
    // Texts longer than 255 characters are recorded cut off.
    char text[256];
    GetDlgItemTextA(dialog, id, text, sizeof text);
    opened.texts[id] = text;
  }
  user.opened.push_back(opened);
  for (const DialogUser::Step& step : user.steps) step(dialog);
  return 0;
}

}  // namespace

DialogUser::DialogUser(std::vector<Step> steps_) : steps(std::move(steps_)) {
  // The driver keeps this object's address, which is why it cannot be copied and must unregister
  // in its destructor.
  PlatformSetDialogDriver(DriveDialog, this);
}

DialogUser::~DialogUser() { PlatformSetDialogDriver(nullptr, nullptr); }

void ExpectTemplate(const PlatformDialogTemplate& got, const DialogLayout& want) {
  SCOPED_TRACE(want.caption);
  EXPECT_EQ(got.style, want.style);
  EXPECT_STREQ(got.caption, want.caption);
  // Comparing the numbers as one vector prints the whole placement when any of them differs.
  EXPECT_EQ((std::vector<int>{got.x, got.y, got.cx, got.cy, got.pointSize}),
            (std::vector<int>{want.x, want.y, want.cx, want.cy, want.pointSize}));
  EXPECT_STREQ(got.faceName, want.faceName);
  // Fatal on a mismatch, so the loop cannot read past the controls the template really has.
  ASSERT_EQ(got.controlCount, int32_t(want.controls.size()));
  for (size_t i = 0; i < want.controls.size(); ++i) {
    const PlatformDialogControl& c = got.controls[i];
    const DialogRow& w = want.controls[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(c.id, w.id);
    EXPECT_STREQ(c.className, w.className);
    if (w.text) {
      EXPECT_STREQ(c.text, w.text);
    }
    EXPECT_EQ((std::vector<int>{c.x, c.y, c.cx, c.cy}), (std::vector<int>{w.x, w.y, w.cx, w.cy}));
    EXPECT_EQ(c.style, w.style);
  }
}

DialogUser::Step Click(int32_t id) {
  return [id](HWND dialog) { PlatformDialogClick(dialog, id); };
}

DialogUser::Step Type(int32_t id, const std::string& text) {
  // The text is captured by value because the step runs later, when the caller's string may be
  // gone.
  return [id, text](HWND dialog) {
    SetDlgItemTextA(dialog, id, text.c_str());
    // WM_COMMAND carries the notification in the high 16 bits and the control id in the low 16, so
    // id 5 sends 0x03000005. Ids must fit in 16 bits.
    SendMessageA(dialog, WM_COMMAND, (EN_CHANGE << 16) | static_cast<UINT>(id), 0);
  };
}

}  // namespace harness
