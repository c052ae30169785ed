// Drives a built plug-in through its real binary interface: loads bin/NAME.vfx, calls ENTRYPOINT
// with records the test owns, and builds KeyframeBlocks as ZEMLO's dialog writes them.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "frame/protocol.h"
#include "testcontrol.h"

namespace harness {

// Directories: the built binaries, and callback modules for the tests (hostDir forms, with '/').
std::string BinDir();
std::string TestHostDir();      // the recording callback module
std::string NoExportHostDir();  // a callback.dll without GetCallBackProcAddress
std::string EmptyHostDir();     // no callback.dll at all
std::string FixturePlugin();    // a test plug-in: two effects, long texts, no second icon
std::string SourceDir();

class Plugin {
 public:
  explicit Plugin(const std::string& name);  // bin/NAME.vfx; fails the test if it will not load
  struct Path {
    std::string path;
  };
  explicit Plugin(const Path& path);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  int32_t operator()(int32_t index, int32_t command, void* record) const {
    return entry_(index, command, record);
  }
  HMODULE module() const { return module_; }

 private:
  HMODULE module_ = nullptr;
  EntryPointProc entry_ = nullptr;
};

// A frame buffer with its record: rows x columns pixels, the test callback module as hostDir.
struct Frame {
  Frame(int32_t rows, int32_t columns, uint32_t fill = 0);
  EffectRecord record{};
  std::vector<uint32_t> pixels;
  std::string hostDir = TestHostDir();
  void SetTime(int32_t frame, int32_t frameCount);
  uint32_t& at(int32_t row, int32_t column) { return pixels[size_t(row) * columns + column]; }
  int32_t columns;
};

// A transition's images with their record: the input channel in pixels, the output channel and
// the result, which starts as destFill.
struct TransitionFrame : Frame {
  TransitionFrame(int32_t rows, int32_t columns, uint32_t inputFill = 0, uint32_t outputFill = 0,
                  uint32_t destFill = 0);
  std::vector<uint32_t> output, dest;
  uint32_t& destAt(int32_t row, int32_t column) { return dest[size_t(row) * columns + column]; }
};

// One track's keys: (time in thousandths, value).
using IntKeys = std::vector<std::pair<int32_t, int32_t>>;
using FloatKeys = std::vector<std::pair<int32_t, float>>;

// A KeyframeBlock of integer tracks, or of tracks whose values are floats where isFloat says so.
// extraBytes of zeros follow the last track; truncateBytes drops bytes from the end.
HGLOBAL MakeKeyframeBlock(const std::vector<IntKeys>& tracks);
HGLOBAL MakeFloatKeyframeBlock(const std::vector<FloatKeys>& tracks);
HGLOBAL MakeRawBlock(const std::vector<uint32_t>& words, size_t truncateBytes = 0);
std::vector<uint32_t> KeyframeWords(const std::vector<IntKeys>& tracks);

// Constant-valued tracks: one track per value, keys (0, v) and (1000, v).
HGLOBAL ConstantBlock(std::initializer_list<int32_t> values);

// Runs EFFECT_RENDER on the frame with a fresh recording; returns the command's result.
int32_t Render(const Plugin& plugin, Frame& frame, int32_t index = 1);

// The same for a transition: its three images reach the record.
int32_t Render(const Plugin& plugin, TransitionFrame& frame, int32_t index = 1);

// Progress reports as the test callback module records them: (row, rows).
using Progress = std::vector<std::pair<int32_t, int32_t>>;

// Records the message boxes shown while it lives, in place of the default handler (stderr), which
// it puts back when it goes. One at a time.
struct Box {
  HWND owner;
  std::string text, caption;
  UINT style;
};
class BoxRecorder {
 public:
  BoxRecorder();
  ~BoxRecorder();
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;
  const std::vector<Box>& shown() const;
  void clear();
};

// What EFFECT_INFO tells about an effect; every plug-in here is a filter of one input that
// writes its output in place, with an icon.
struct Description {
  std::string name, description;
  uint32_t effectKind = 1, inputCount = 1, outputMode = 2;
  bool hasIcon = true;
};
// Runs EFFECT_INFO and checks the answer; returns it (its blocks live until the next command).
EffectInfo ExpectDescription(const Plugin& plugin, int32_t index, const Description& want);

// EFFECT_ABOUT shows a box under the caption whose text opens with titleLine and a blank line.
void ExpectAbout(const Plugin& plugin, const std::string& caption, const std::string& titleLine,
                 int32_t index = 1);

// The tables EFFECT_SETPARAMS hands to the keyframe dialog, six entries each.
struct DialogTables {
  int32_t paramCount;
  std::vector<int32_t> min, max, start, end;
  std::vector<std::string> names;
  std::vector<int32_t> flags;
  std::string title;
};
// EFFECT_SETPARAMS calls the dialog once with the tables, the title and the record's hParams, and
// releases the callback module again.
void ExpectDialog(const Plugin& plugin, const DialogTables& want);
// EFFECT_SETPARAMS of an effect without parameters returns at once: no callback module loaded, no
// dialog, hParams as it was.
void ExpectNoDialog(const Plugin& plugin, int32_t index = 1);

// Without a parameter block a rows x columns frame of fill stays as it is, every row is reported
// (rows + 1 reports) and EFFECT_FLAG_ALPHA_KEPT is set.
void ExpectNoBlockKeepsTheFrame(const Plugin& plugin, int32_t rows, int32_t columns, uint32_t fill);

// The row-progress pattern on a 3 x 5 frame of `in`, with constant tracks of `params` (none: no
// block): an abort answered at row r leaves rows r and above as `in`, the rows before it `out`,
// and the last report (r, 3); without an abort every row is `out` and the last report (3, 3).
// EFFECT_FLAG_ALPHA_KEPT is set either way. A frame of 0 rows then reports (0, 0) only.
void ExpectAbortsAndEmptyFrame(const Plugin& plugin, std::initializer_list<int32_t> params,
                               uint32_t in, uint32_t out);

// Stands in for the user of a plug-in's own dialog while it lives: at each dialog it records the
// template and what the controls show as it opens, then acts through the steps, in order.
class DialogUser {
 public:
  using Step = std::function<void(HWND dialog)>;
  explicit DialogUser(std::vector<Step> steps = {});
  ~DialogUser();  // no driver again: no dialog can be created
  DialogUser(const DialogUser&) = delete;
  DialogUser& operator=(const DialogUser&) = delete;

  struct Opened {
    const PlatformDialogTemplate* layout;
    std::map<int32_t, UINT> checks;        // every button's check state
    std::map<int32_t, std::string> texts;  // every control's text
    HWND focus;                            // where SetFocus left the focus
    HWND dialog;
  };
  std::vector<Opened> opened;
  std::vector<Step> steps;
};
DialogUser::Step Click(int32_t id);
// A dialog template as a table of rows gives it; a control text of null is not compared.
struct DialogRow {
  int32_t id;
  const char *className, *text;
  int x, y, cx, cy;
  uint32_t style;
};
struct DialogLayout {
  uint32_t style;
  const char* caption;
  int x, y, cx, cy, pointSize;
  const char* faceName;
  std::vector<DialogRow> controls;
};
void ExpectTemplate(const PlatformDialogTemplate& got, const DialogLayout& want);
// What typing does: the new text, then EN_CHANGE to the procedure.
DialogUser::Step Type(int32_t id, const std::string& text);

inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace harness
