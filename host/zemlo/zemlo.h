// zemlo, the stand-in for ZEMLO on the command line: loads plug-ins, describes their effects and
// renders them on PNG pictures and sequences.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "callback.h"
#include "frame/protocol.h"

namespace zemlo {

// Every failure the user sees: one line on stderr and a non-zero exit.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Outside input as an error line quotes it: control characters as '?', cut to a sane length.
std::string Shown(std::string_view text, size_t longest = 120);
// The last guard of every error line zemlo prints: one line of a sane length.
inline std::string ErrorLine(std::string_view text) { return Shown(text, 1000); }

// --- output.cpp: files written whole or not at all.

// Writes what write(file) puts into the stream to path; write returns "" or why it failed. An
// existing regular file, or the final target of the symlinks path names, is replaced by a
// temporary file beside it renamed over it, keeping its mode; a character device or a FIFO is
// written in place; anything else is refused. The temporary file goes on every way out, the
// signals that end zemlo included.
void WriteFile(const std::string& path, const std::function<std::string(FILE*)>& write);
// Throws the error WriteFile would give for where path leads, before anything is rendered for it.
void CheckOutput(const std::string& path);
// Ends zemlo on signal sig as its default action would, removing the temporary file of a write
// under way first; safe in a signal handler.
void ExitOnSignal(int sig);

// --- picture.cpp: pictures, PNG files, the test card, numbered sequences.

// A frame as the plug-ins see it: 0xAARRGGBB, memory row 0 the bottom line of the picture.
struct Picture {
  int32_t rows = 0, columns = 0;
  std::vector<uint32_t> pixels;
};

Picture ReadPng(const std::string& path);
void PngSize(const std::string& path, int32_t& columns, int32_t& rows);  // reads the header only
// Written with WriteFile: the file is there whole or not at all.
void WritePng(const std::string& path, const Picture& picture);
Picture TestCard(int32_t columns, int32_t rows);
Picture SecondCard(int32_t columns, int32_t rows);  // the other image of the demo's transitions
// The test card moved right by kCardStep pixels a frame, wrapping round: frame 0 is the card.
inline constexpr int32_t kCardStep = 12;
Picture MovingCard(int32_t columns, int32_t rows, double frame);
// An interlaced frame: the even memory rows from the earlier field, the odd ones from the later.
Picture Interlaced(const Picture& earlier, const Picture& later);
Picture IconPicture(std::span<const uint8_t> iconBits);
std::string SizeText(int32_t columns, int32_t rows);                     // "WxH"
bool ParseSize(std::string_view text, int32_t& columns, int32_t& rows);  // "WxH", 1 to 16384

// "in/%04d.png": exactly one %d conversion (flags 0 and a width allowed), "%%" for a percent.
bool IsPattern(const std::string& path);  // throws on a malformed pattern
std::string FramePath(const std::string& pattern, int32_t frame);

// A file as the system knows it, whatever path leads to it.
struct FileId {
  uint64_t device = 0, inode = 0;
  bool operator==(const FileId&) const = default;
};
FileId IdOf(const std::string& path);  // {} where the file cannot be looked at

// One input: a picture (a PNG file or "testcard:WxH") or a sequence numbered from the first of 0
// to 4 that exists.
struct Source {
  std::string name;
  int32_t frames = 1;  // files in the sequence; 1 for a picture
  bool sequence = false;
  Picture first;              // the picture, or frame 0 of the sequence
  int32_t start = 0;          // the number of a sequence's frame 0
  std::vector<FileId> files;  // a sequence's files, frame by frame
};
Source OpenSource(const std::string& name);
Picture SourceFrame(const Source& source, int32_t frame);

// --- plugin.cpp: plug-ins, their effects and parameters, and callback.dll.

std::string Trim(std::string_view text);  // without the blanks around it
std::string Lower(std::string text);

const std::string& HostDir();              // zemlo's own directory, ending in '/'
std::vector<std::string> PluginsBeside();  // the *.vfx files in HostDir(), sorted

struct ModuleCloser {
  void operator()(void* module) const { FreeLibrary(module); }
};

struct Plugin {
  std::string path;
  std::unique_ptr<void, ModuleCloser> module;
  EntryPointProc entry = nullptr;
};
// A name without a '/' (such as "lumalift") is the plug-in of that name beside zemlo, never a
// file of the current directory; a path with a '/' (./my.vfx) is that file.
bool IsBareName(const std::string& name);
Plugin LoadPlugin(const std::string& name);

// What zemlo keeps of an EffectInfo, copied before the plug-in is called again.
struct Effect {
  int32_t index = 0, kind = 0, inputCount = 0, outputMode = 0;
  std::string name, description;
  std::vector<uint8_t> icon;  // EFFECT_ICON_BYTES, or empty
};
std::vector<Effect> ListEffects(const Plugin& plugin);
const char* KindName(int32_t kind);
const char* OutputName(int32_t outputMode);

struct Param {
  std::string name;
  int32_t min = 0, max = 0, start = 0, end = 0, flags = 0;
};
// The table the plug-in handed SetParamsDialog; called is false when it has no keyframe dialog.
struct Dialog {
  bool called = false;
  std::string title, notice;
  std::vector<Param> params;
};

struct Key {
  int32_t time;
  double value;
};
// --key NAME=KEYS: NAME a label or a number from 1; KEYS a value or time:value pairs.
struct KeyArg {
  std::string text, name;
  std::vector<Key> keys;
};
KeyArg ParseKeyArg(const std::string& text);

// The exports of callback.dll that zemlo uses, bound once from HostDir().
struct HostApi {
  HostSetKeysProc setKeys;
  HostClearKeysProc clearKeys;
  HostClearDialogProc clearDialog;
  HostLastDialogProc lastDialog;
  HostSetProgressHandlerProc setProgressHandler;
  HostSetAbortProc setAbort;
  TestAbortProc testAbort;
  HostOpenClipProc openClip;
  HostCloseClipProc closeClip;
  HostSetBlockTailProc setBlockTail;
  HostGetFrameBindsProc getFrameBinds;
};
const HostApi& Host();

// --- dialog.cpp: a plug-in's own dialog, run by a script in place of the user.

// What the dialog showed as it opened: its template and each control's state then.
struct OwnControl {
  int32_t id = 0;
  std::string className, text;
  int32_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t style = 0;
  std::string opensWith;  // "checked" or "unchecked" for a check box, an edit's text in quotes
};
struct OwnDialog {
  bool opened = false;
  std::string caption, faceName;
  int32_t x = 0, y = 0, cx = 0, cy = 0, pointSize = 0;
  uint32_t style = 0;
  std::vector<OwnControl> controls;
  bool leftOpen = false;  // the script ended with the dialog open: it closes as cancelled
};
std::string StyleNames(uint32_t style, const std::string& className);  // "" for a dialog

// Stands in for the user of any dialog a plug-in opens while it lives: records the dialog, then
// runs the script's steps (comma-separated: "Red Channel=on", "Number of Frame=25", "OK"). A
// malformed script throws at once; a step the dialog cannot take throws from Finish().
class DialogScript {
 public:
  explicit DialogScript(const std::string& script);
  ~DialogScript();
  DialogScript(const DialogScript&) = delete;
  DialogScript& operator=(const DialogScript&) = delete;
  OwnDialog Finish();

  struct Step {
    std::string text, name, value;
    bool hasValue = false;
  };

 private:
  static INT_PTR Drive(HWND dialog, void* context);
  void Run(HWND dialog);
  std::vector<Step> steps_;
  OwnDialog opened_;
  std::string error_;
};

// One effect instance: its record and the parameter block behind record.hParams, which belongs
// to the instance and goes with it.
struct Instance {
  Instance(const Plugin& plugin, int32_t index);  // EFFECT_COUNT, then the effect's EffectInfo
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  const Plugin& plugin;
  EffectRecord record{};
  Effect effect;
  Dialog dialog;
  OwnDialog ownDialog;
};
// EFFECT_SETPARAMS with the table's keys; instance.dialog records the table the plug-in handed
// the keyframe dialog, instance.ownDialog the dialog of its own it opened, which the script runs.
void SetParams(Instance& instance, const std::string& script = {});
// Back to a new instance: the parameter block goes.
void ForgetParams(Instance& instance);
// The settings a command line gives must suit the effect's dialog: --dialog for a dialog of its
// own, -k for the keyframe dialog.
void CheckSettings(const Instance& instance, bool dialogScript, bool keys);

// The source clip of an instance while it lives: VEffGetFrameProc hands out frames(f) for f from
// 0 to frameCount - 1; frameContext goes into the record.
class ClipScope {
 public:
  using Frames = Picture (*)(const void* user, int32_t frame);
  ClipScope(Instance& instance, int32_t frameCount, const Picture& first, Frames frames,
            const void* user);
  ~ClipScope();
  ClipScope(const ClipScope&) = delete;
  ClipScope& operator=(const ClipScope&) = delete;
  void Check();  // throws what a fetch ran into

 private:
  static int32_t Fetch(void* self, int32_t frame, uint32_t* buffer);
  Instance& instance_;
  int32_t columns_, rows_;
  Frames frames_;
  const void* user_;
  int32_t context_ = 0;
  std::string error_;
};
// EFFECT_SETPARAMS again, with the user's keys in place of the table's for their parameters.
void SetKeys(Instance& instance, const std::vector<KeyArg>& keys);
// EFFECT_RENDER of one frame on inputs (pixels, then outputChannelPixels); the result is the
// frame the effect produced. False when the user asked to stop.
bool RenderEffectFrame(Instance& instance, std::vector<Picture>& inputs, int32_t frame,
                       int32_t frameCount, uint32_t renderFlags, Picture& result);

// --- titles.cpp: what ZEMLO's title dialog keeps after the tracks, and titles over a picture.

struct TitleArgs {
  std::string text;  // "\n" starts a new line
  std::string font = "Arial";
  bool bold = false, italic = false;
  std::string justify = "center";  // left, center or right
  std::string color = "FFFFFF";    // RRGGBB
  std::string size;                // WxH, the frame without a background
};
// The TitleStyle bytes: the dialog's own string, the font record, justify, colour and the text
// in the Windows code page 1252. Throws on a value it cannot hold.
std::vector<uint8_t> TitleStyle(const TitleArgs& args);
// Checks and writes the style into the blocks callback.dll's dialog makes while it lives.
struct TitleStyleScope {
  explicit TitleStyleScope(const TitleArgs& args);
  ~TitleStyleScope();
};
Picture BlankPicture(const std::string& size);  // "WxH", transparent black
// The title with its alpha over the background, as the timeline shows it.
Picture CompositeOver(const Picture& title, const Picture& background);
// The demo of one titles effect: its text, style and keys, over each frame's background.
void DemoTitle(const Plugin& plugin, const Effect& effect, const std::string& pathPrefix,
               std::vector<std::string>& ramps, const std::vector<Picture>& backgrounds,
               std::span<const int32_t> frames, int32_t frameCount);

// --- render.cpp and demo.cpp: the commands that render.

struct RenderArgs {
  std::string plugin;
  int32_t effect = 1;
  std::vector<std::string> inputs;
  std::string output;
  std::vector<std::string> keys;
  std::string dialog;
  bool hasDialog = false;
  int32_t frames = 0;  // 0: the clip's length
  bool fields = false, fieldOrder = false;
  std::optional<TitleArgs> title;  // given for titles effects
};
int Render(const RenderArgs& args);
int Demo(const std::string& dir);

// Ctrl-C while it lives asks the render to stop through TestAbort; a second one ends zemlo.
struct InterruptScope {
  InterruptScope();
  ~InterruptScope();
  static bool Interrupted();
};

}  // namespace zemlo
