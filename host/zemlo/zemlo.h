// zemlo, the stand-in for ZEMLO on the command line: loads plug-ins, describes their effects and
// renders them on PNG pictures and sequences.
#pragma once

#include <cstdint>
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

// --- picture.cpp: pictures, PNG files, the test card, numbered sequences.

// A frame as the plug-ins see it: 0xAARRGGBB, memory row 0 the bottom line of the picture.
struct Picture {
  int32_t rows = 0, columns = 0;
  std::vector<uint32_t> pixels;
};

Picture ReadPng(const std::string& path);
void PngSize(const std::string& path, int32_t& columns, int32_t& rows);  // reads the header only
// Writes a temporary file beside path and renames it: the file is there whole or not at all.
void WritePng(const std::string& path, const Picture& picture);
Picture TestCard(int32_t columns, int32_t rows);
Picture SecondCard(int32_t columns, int32_t rows);  // the other image of the demo's transitions
Picture IconPicture(std::span<const uint8_t> iconBits);
std::string SizeText(int32_t columns, int32_t rows);  // "WxH"
bool ParseSize(std::string_view text, int32_t& columns, int32_t& rows);  // "WxH", 1 to 16384

// "in/%04d.png": exactly one %d conversion (flags 0 and a width allowed), "%%" for a percent.
bool IsPattern(const std::string& path);  // throws on a malformed pattern
std::string FramePath(const std::string& pattern, int32_t frame);

// One input: a picture (a PNG file or "testcard:WxH") or a sequence numbered from 0.
struct Source {
  std::string name;
  int32_t frames = 1;  // files in the sequence; 1 for a picture
  bool sequence = false;
  Picture first;  // the picture, or frame 0 of the sequence
};
Source OpenSource(const std::string& name);
Picture SourceFrame(const Source& source, int32_t frame);

// --- plugin.cpp: plug-ins, their effects and parameters, and callback.dll.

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
// A path, or a bare name such as "lumalift" of a plug-in beside zemlo.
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
  HostSetBlockTailProc setBlockTail;
};
const HostApi& Host();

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
};
// EFFECT_SETPARAMS with the table's keys; instance.dialog records the table the plug-in handed.
void SetParams(Instance& instance);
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
// The demo of one titles effect: its text, style and keys, over the card at each of frames.
void DemoTitle(const Plugin& plugin, const Effect& effect, const std::string& pathPrefix,
               std::vector<std::string>& ramps, const Picture& card,
               std::span<const int32_t> frames, int32_t frameCount);

// --- render.cpp and demo.cpp: the commands that render.

struct RenderArgs {
  std::string plugin;
  int32_t effect = 1;
  std::vector<std::string> inputs;
  std::string output;
  std::vector<std::string> keys;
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
