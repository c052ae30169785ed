// Plug-ins as ZEMLO drives them: loading, the effect descriptions, the keyframe dialog through
// callback.dll, and the render of one frame.
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "zemlo.h"

namespace zemlo {
namespace {

namespace fs = std::filesystem;

// A null pointer reads as empty text; otherwise the characters are copied, so the string does not
// depend on the plug-in's memory.
std::string Text(Word pointer) { return pointer ? WordPtr<const char>(pointer) : ""; }

// The plug-in fills info for the effect numbered index, from 1. A result other than 0 is reported
// as a lack of memory, and the fields of info are not read.
Effect Describe(const Plugin& plugin, int32_t index) {
  EffectInfo info{};
  if (plugin.entry(index, EFFECT_INFO, &info) != 0)
    throw Error(Shown(plugin.path) + ": effect " + std::to_string(index) + " ran out of memory");
  Effect effect;
  effect.index = index;
  effect.kind = WordInt(info.effectKind);
  effect.inputCount = WordInt(info.inputCount);
  effect.outputMode = WordInt(info.outputMode);
  effect.name = Text(info.name);
  effect.description = Text(info.description);
  // The flag and the pointer must both be set before EFFECT_ICON_BYTES bytes are copied; otherwise
  // the icon stays as Effect makes it.
  if (WordInt(info.hasIcon) && info.iconBits) {
    const uint8_t* bits = WordPtr<const uint8_t>(info.iconBits);
    effect.icon.assign(bits, bits + EFFECT_ICON_BYTES);
  }
  return effect;
}

// The buffer starts as zeros, so a file that is missing or shorter than four bytes fails the
// comparison and needs no error path of its own.
bool IsElf(const std::string& path) {
  char magic[4] = {};
  std::ifstream(path, std::ios::binary).read(magic, sizeof magic);
  // The literal is in two pieces because a hex escape takes every hex digit after it: written as
  // one, the E would become part of the escape.
  return std::memcmp(magic,
                     "\x7f"
                     "ELF",
                     4) == 0;
}

// Throwing here means that no pointer from Export is null, so callers use the result without a
// test.
template <class Proc>
Proc Export(HMODULE module, const std::string& path, const char* name) {
  auto proc = reinterpret_cast<Proc>(GetProcAddress(module, name));
  if (!proc) throw Error(path + " has no " + name);
  return proc;
}

HostApi BindHost() {
  const std::string path = HostDir() + CALLBACK_MODULE_NAME;
  // Kept loaded for the life of zemlo, so its state outlives each plug-in's load and release.
  const HMODULE module = LoadLibraryA(path.c_str());
  if (!module) throw Error("cannot load " + path);
  const auto getProc = Export<GetCallBackProcAddressProc>(module, path, "GetCallBackProcAddress");
  // The values go into HostApi by position, so this order has to match the order of its fields.
  return {
      Export<HostSetKeysProc>(module, path, "HostSetKeys"),
      Export<HostClearKeysProc>(module, path, "HostClearKeys"),
      Export<HostClearDialogProc>(module, path, "HostClearDialog"),
      Export<HostLastDialogProc>(module, path, "HostLastDialog"),
      Export<HostSetProgressHandlerProc>(module, path, "HostSetProgressHandler"),
      Export<HostSetAbortProc>(module, path, "HostSetAbort"),
      reinterpret_cast<TestAbortProc>(getProc("TestAbort")),
      Export<HostOpenClipProc>(module, path, "HostOpenClip"),
      Export<HostCloseClipProc>(module, path, "HostCloseClip"),
      Export<HostSetBlockTailProc>(module, path, "HostSetBlockTail"),
      Export<HostGetFrameBindsProc>(module, path, "HostGetFrameBinds"),
  };
}

// Takes what the callback module holds of the last dialog call. Where no dialog was called, the
// other fields keep their defaults and the parameter list is empty.
Dialog CopyDialog(const HostDialogCall& call) {
  Dialog dialog;
  dialog.called = call.called != 0;
  if (!dialog.called) return dialog;
  dialog.title = call.title;
  dialog.notice = call.noticeText;
  // The clamp keeps the index inside the arrays: a count of -1 copies nothing, and one above
  // MAX_PARAMS stops at MAX_PARAMS.
  for (int32_t i = 0; i < std::clamp(call.paramCount, 0, MAX_PARAMS); ++i)
    dialog.params.push_back({call.paramNames[i], call.minValues[i], call.maxValues[i],
                             call.startValues[i], call.endValues[i], call.paramFlags[i]});
  return dialog;
}

// The parameter a --key names: its label, whatever the case and the blanks around it, or its
// number from 1.
size_t FindParam(const Instance& instance, const KeyArg& key) {
  const std::vector<Param>& params = instance.dialog.params;
  const std::string name = Lower(Trim(key.name));
  size_t number = 0;
  // The number has to be the whole name: "2" gives index 1, while "2nd", "0" or a number past the
  // last parameter goes on to the label search. A number in range wins over a label, so "3" is the
  // third parameter even if the first is labelled 3.
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
  if (error == std::errc() && end == name.data() + name.size() && number >= 1 &&
      number <= params.size())
    return number - 1;
  // Of two parameters with the same label the first is found; the later one can still be keyed by
  // its number.
  for (size_t i = 0; i < params.size(); ++i)
    if (Lower(Trim(params[i].name)) == name) return i;
  std::string known;
  for (const Param& param : params) known += (known.empty() ? "" : ", ") + Trim(param.name);
  throw Error("unknown parameter '" + Shown(Trim(key.name)) + "': " +
              (params.empty() ? instance.effect.name + " has no parameters"
                              : "the parameters of " + instance.effect.name + " are " + known));
}

void CheckValues(const KeyArg& key, const Param& param) {
  for (const Key& k : key.keys) {
    // Without PARAM_FLAG_FLOAT, 2.0 passes because truncating leaves it unchanged, and 2.5 is
    // refused.
    if (!(param.flags & PARAM_FLAG_FLOAT) && k.value != std::trunc(k.value))
      throw Error("bad key " + Shown(key.text) + ": " + Trim(param.name) + " takes whole numbers");
    // Both ends of the range are allowed. A NaN would slip through these comparisons, which is why
    // Number refuses it earlier.
    if (k.value < param.min || k.value > param.max)
      throw Error("bad key " + Shown(key.text) + ": " + Trim(param.name) + " goes from " +
                  std::to_string(param.min) + " to " + std::to_string(param.max));
  }
}

// Reads text as one finite number; key is the whole argument and serves only the error message.
double Number(const std::string& text, const std::string& key) {
  const std::string trimmed = Trim(text);
  char* end = nullptr;
  const double value = std::strtod(trimmed.c_str(), &end);
  // strtod stops at the first character it cannot use, so "12px" leaves end on the p. Empty text
  // leaves end on the terminator and needs its own test. The finite test refuses inf, nan and
  // overflow such as 1e999.
  if (trimmed.empty() || *end != '\0' || !std::isfinite(value))
    throw Error("bad key " + Shown(key) + ": '" + Shown(trimmed) + "' is not a number");
  return value;
}

}  // namespace

// Strips spaces and tabs only. For "  Blur " begin is 2 and the last kept character is at 5, so 5
// - 2 + 1 = 4 characters are taken.
std::string Trim(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t");
  // Blank or empty text ends here, since substr throws when given npos as its start.
  if (begin == std::string_view::npos) return "";
  return std::string(text.substr(begin, text.find_last_not_of(" \t") - begin + 1));
}

// Makes text fit for a one-line message: control characters become question marks, and bytes from
// 0x80 up pass through, so UTF-8 names stay readable. With longest at 10, a text of 25 bytes shows
// its first 10 and then "... (25 characters)".
std::string Shown(std::string_view text, size_t longest) {
  std::string shown;
  for (size_t i = 0; i < text.size() && i < longest; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    shown += c < 0x20 || c == 0x7F ? '?' : char(c);
  }
  if (text.size() > longest) shown += "... (" + std::to_string(text.size()) + " characters)";
  return shown;
}

std::string Lower(std::string text) {
  // The cast to unsigned char matters: tolower is undefined for a negative char other than EOF.
  // Folding goes byte by byte, so multi-byte letters are not matched across case.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The directory comes from the running executable, not from the current directory, and ends in a
// slash so that callers can append a name. The string is static because records hand its c_str()
// to plug-ins, and that pointer has to stay valid.
const std::string& HostDir() {
  static const std::string dir = fs::read_symlink("/proc/self/exe").parent_path().string() + "/";
  return dir;
}

std::vector<std::string> PluginsBeside() {
  std::vector<std::string> paths;
  std::error_code error;
  // The error_code form makes a directory that cannot be opened count as empty instead of
  // throwing.
  for (const fs::directory_entry& entry : fs::directory_iterator(HostDir(), error))
    if (entry.path().extension() == ".vfx" && entry.is_regular_file(error))
      paths.push_back(entry.path().string());
  // Directory order is unspecified; sorting gives the same list on each run.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// "blur" and "blur.vfx" are bare, "./blur.vfx" is a path. The names "." and ".." count as paths
// too, so LoadPlugin reports them as directories.
bool IsBareName(const std::string& name) {
  return name.find('/') == std::string::npos && name != "." && name != "..";
}

Plugin LoadPlugin(const std::string& name) {
  std::error_code error;
  // A bare name is the plug-in of that name beside zemlo, never a file of the current directory:
  // code runs only from where the user pointed.
  std::string path = name;
  if (IsBareName(name)) {
    path = HostDir() + name + (name.ends_with(".vfx") ? "" : ".vfx");
    if (!fs::exists(path, error))
      throw Error("cannot load " + Shown(name) + ": no plug-in " +
                  Shown(fs::path(path).filename().string()) + " beside zemlo" +
                  (fs::exists(name, error) ? "; for the file here, give ./" + Shown(name) : ""));
  }
  if (!fs::exists(path, error)) throw Error("cannot load " + Shown(name) + ": no such file");
  // These checks come before the load so that the user reads a plain reason instead of the
  // loader's.
  if (fs::is_directory(path, error)) throw Error("cannot load " + Shown(name) + ": is a directory");
  Plugin plugin;
  plugin.path = path;
  // A path without a '/' would send the loader searching the library path.
  plugin.module.reset(LoadLibraryA(fs::absolute(path).c_str()));
  if (!plugin.module) {
    // The loader's message is fetched straight after the failure, before another dl call can
    // replace it. It is shown only for an ELF file; for anything else "not a plug-in" says more.
    const char* why = dlerror();
    throw Error("cannot load " + Shown(name) + ": " +
                (IsElf(path) && why ? std::string(why) : "not a plug-in"));
  }
  // The entry point lies inside the loaded module, so it can be called only while the module
  // handle is held.
  plugin.entry =
      reinterpret_cast<EntryPointProc>(GetProcAddress(plugin.module.get(), "ENTRYPOINT"));
  if (!plugin.entry) throw Error("cannot load " + Shown(name) + ": not a plug-in (no ENTRYPOINT)");
  return plugin;
}

// The count is asked for through effect 1, and the effects are numbered from 1: a count of 3
// describes 1, 2 and 3. The record serves this one call and carries no parameters onwards.
std::vector<Effect> ListEffects(const Plugin& plugin) {
  EffectRecord record{};
  record.hostDir = PtrWord(HostDir().c_str());
  const int32_t count = plugin.entry(1, EFFECT_COUNT, &record);
  if (count < 1) throw Error(Shown(plugin.path) + ": not a plug-in (it holds no effects)");
  std::vector<Effect> effects;
  for (int32_t index = 1; index <= count; ++index) effects.push_back(Describe(plugin, index));
  return effects;
}

const char* KindName(int32_t kind) {
  switch (kind) {
    case EFFECT_KIND_TITLES:
      return "titles";
    case EFFECT_KIND_VIDEO_EFFECT:
      return "video effect";
    case EFFECT_KIND_TRANSITION:
      return "transition";
    default:
      return "unknown kind";
  }
}

const char* OutputName(int32_t outputMode) {
  return outputMode == OUTPUT_TO_DEST    ? "to dest"
         : outputMode == OUTPUT_IN_PLACE ? "in place"
                                         : "unknown output";
}

// Splits at the last equals sign, so a parameter's own label may contain one: "a=b=5" keys "a=b"
// with 5.
KeyArg ParseKeyArg(const std::string& text) {
  KeyArg key;
  key.text = text;
  const size_t equals = text.rfind('=');
  if (equals == std::string::npos || Trim(text.substr(0, equals)).empty())
    throw Error("bad key " + Shown(text) + ": expected NAME=VALUE or NAME=TIME:VALUE,...");
  key.name = text.substr(0, equals);
  const std::string list = text.substr(equals + 1);
  // A value without a time is constant: "Size=40" becomes the keys 0:40 and 1000:40.
  if (list.find(':') == std::string::npos) {
    const double value = Number(list, text);
    key.keys = {{0, value}, {1000, value}};
    return key;
  }
  // The bound includes list.size() so that a trailing comma yields one more, empty pair, which is
  // refused below. The loop therefore either throws or leaves at least one key, as front() and
  // back() need further down.
  for (size_t begin = 0; begin <= list.size();) {
    const size_t comma = std::min(list.find(',', begin), list.size());
    const std::string pair = list.substr(begin, comma - begin);
    const size_t colon = pair.find(':');
    if (colon == std::string::npos)
      throw Error("bad key " + Shown(text) + ": '" + Shown(pair) + "' is no TIME:VALUE");
    const double time = Number(pair.substr(0, colon), text);
    // Times must rise strictly, so a repeated time is refused as well as a falling one.
    if (time != std::trunc(time) || time < 0 || time > 1000 ||
        (!key.keys.empty() && time <= key.keys.back().time))
      throw Error("bad key " + Shown(text) +
                  ": times are whole thousandths from 0 to 1000, ascending");
    key.keys.push_back({static_cast<int32_t>(time), Number(pair.substr(colon + 1), text)});
    begin = comma + 1;
  }
  // The dialog's tracks run from 0 to 1000: the first and last values hold to the ends.
  if (key.keys.front().time != 0) key.keys.insert(key.keys.begin(), {0, key.keys.front().value});
  // With both ends filled in, "250:10,750:20" becomes 0:10, 250:10, 750:20, 1000:20.
  if (key.keys.back().time != 1000) key.keys.push_back({1000, key.keys.back().value});
  return key;
}

// The module is loaded at the first call, not at start-up. If BindHost throws, the static stays
// uninitialised and the next call tries again.
const HostApi& Host() {
  static const HostApi api = BindHost();
  return api;
}

// The record set up here stays with the instance through the dialog and render calls. The index
// can be checked only after the plug-in has answered with its count, and Describe runs only for
// one in range.
Instance::Instance(const Plugin& plugin_, int32_t index) : plugin(plugin_) {
  record.hostDir = PtrWord(HostDir().c_str());
  const int32_t count = plugin.entry(index, EFFECT_COUNT, &record);
  if (index < 1 || index > count)
    throw Error(Shown(plugin.path) + " has no effect " + std::to_string(index) + " (it holds " +
                std::to_string(count) + ")");
  effect = Describe(plugin, index);
}

// The block is ZEMLO's, whoever made it: the dialog's KeyframeBlock or a plug-in's own.
Instance::~Instance() {
  if (record.hParams) GlobalFree(record.hParams);
}

// Has to run before SetKeys and CheckSettings, which read the dialog and ownDialog filled in here.
// Clearing first ensures that neither keys left by a SetKeys that threw midway nor an earlier
// dialog is taken for this call's. The DialogScript must exist before the plug-in is called, and
// is finished only after it returns.
void SetParams(Instance& instance, const std::string& script) {
  const HostApi& host = Host();
  host.clearKeys();
  host.clearDialog();
  DialogScript user(script);
  instance.plugin.entry(instance.effect.index, EFFECT_SETPARAMS, &instance.record);
  instance.dialog = CopyDialog(*host.lastDialog());
  instance.ownDialog = user.Finish();
}

void ForgetParams(Instance& instance) {
  if (instance.record.hParams) GlobalFree(instance.record.hParams);
  // Zeroing the handle keeps the destructor, or a second call, from freeing the block again.
  instance.record.hParams = 0;
}

// Matches the user's options to the kind of dialog SetParams met; it changes nothing and throws on
// a mismatch.
void CheckSettings(const Instance& instance, bool dialogScript, bool keys) {
  const std::string& name = instance.effect.name;
  if (dialogScript && !instance.ownDialog.opened)
    throw Error("--dialog is for an effect with a dialog of its own; " + name +
                (instance.dialog.called ? " takes its parameters with -k" : " has no parameters"));
  if (keys && instance.ownDialog.opened)
    throw Error("-k is for keyframed parameters; " + name +
                " has a dialog of its own: set it with --dialog");
}

ClipScope::ClipScope(Instance& instance, int32_t frameCount, const Picture& first, Frames frames,
                     const void* user)
    : instance_(instance),
      columns_(first.columns),
      rows_(first.rows),
      frames_(frames),
      user_(user) {
  // The address of this object is registered for Fetch, so it must not move before closeClip. The
  // members Fetch reads are already set at this point.
  context_ = Host().openClip(frameCount, columns_, rows_, &ClipScope::Fetch, this);
  instance_.record.frameContext = IntWord(context_);
}

ClipScope::~ClipScope() {
  Host().closeClip(context_);
  instance_.record.frameContext = 0;
}

// Raises the error that Fetch stored, once control is back from the plug-in.
void ClipScope::Check() {
  if (!error_.empty()) throw Error(error_);
}

// The picture is read whole before any of it is written: a frame that cannot be read writes
// nothing.
int32_t ClipScope::Fetch(void* self, int32_t frame, uint32_t* buffer) {
  auto& clip = *static_cast<ClipScope*>(self);
  // No standard exception may leave through the callback, as the frames above it belong to other
  // modules. The text is kept for Check, and 0 tells the caller that there is no picture.
  try {
    const Picture picture = clip.frames_(clip.user_, frame);
    // The buffer is for a clip opened at columns_ by rows_, so a picture of another size must not
    // be copied into it.
    if (picture.columns != clip.columns_ || picture.rows != clip.rows_) return 0;
    std::copy(picture.pixels.begin(), picture.pixels.end(), buffer);
    return 1;
  } catch (const std::exception& error) {
    // Only the first error is kept, as later ones may merely follow from it.
    if (clip.error_.empty()) clip.error_ = error.what();
    return 0;
  }
}

void SetKeys(Instance& instance, const std::vector<KeyArg>& keys) {
  // Without keys the parameters stay as SetParams left them, and the plug-in is not called again.
  if (keys.empty()) return;
  const HostApi& host = Host();
  // One flag for each parameter, set by index, so that naming the same one by label and by number
  // is caught as a duplicate.
  std::vector<bool> given(instance.dialog.params.size());
  for (const KeyArg& key : keys) {
    const size_t p = FindParam(instance, key);
    if (given[p]) throw Error("parameter " + Trim(instance.dialog.params[p].name) + " keyed twice");
    given[p] = true;
    CheckValues(key, instance.dialog.params[p]);
    std::vector<int32_t> times;
    std::vector<double> values;
    for (const Key& k : key.keys) times.push_back(k.time), values.push_back(k.value);
    host.setKeys(static_cast<int32_t>(p), static_cast<int32_t>(times.size()), times.data(),
                 values.data());
  }
  // The second settings call on the same record lets the plug-in take up the keys registered
  // above. They are cleared afterwards so that they cannot reach a later dialog.
  instance.plugin.entry(instance.effect.index, EFFECT_SETPARAMS, &instance.record);
  host.clearKeys();
}

bool RenderEffectFrame(Instance& instance, std::vector<Picture>& inputs, int32_t frame,
                       int32_t frameCount, uint32_t renderFlags, Picture& result) {
  // The first input is the source, and inputs must not be empty. The record carries one size, the
  // source's, so a second input has to match it.
  Picture& source = inputs.front();
  // A transition's result starts as its output channel, so what it leaves unwritten shows that
  // picture; any other result starts transparent black.
  std::vector<uint32_t> dest;
  // For other output modes dest stays empty, which below means that the plug-in draws over the
  // source pixels themselves.
  if (instance.effect.outputMode == OUTPUT_TO_DEST)
    dest = instance.effect.kind == EFFECT_KIND_TRANSITION && inputs.size() > 1
               ? inputs[1].pixels
               : std::vector<uint32_t>(source.pixels.size());
  EffectRecord& record = instance.record;
  record.channelCount = IntWord(static_cast<int32_t>(inputs.size()));
  record.pixels = PtrWord(source.pixels.data());
  record.outputChannelPixels = inputs.size() > 1 ? PtrWord(inputs[1].pixels.data()) : 0;
  record.destPixels = dest.empty() ? 0 : PtrWord(dest.data());
  record.rows = IntWord(source.rows);
  record.columns = IntWord(source.columns);
  record.frame = IntWord(frame);
  record.frameCount = IntWord(frameCount);
  record.rateNum =
      IntWord(25);  // a frame rate for time codes; zemlo's clips have none of their own
  record.rateDen = IntWord(1);
  record.renderFlags = renderFlags;
  instance.plugin.entry(instance.effect.index, EFFECT_RENDER, &record);
  record.pixels = record.outputChannelPixels = record.destPixels = 0;  // valid for the call only
  result.rows = source.rows;
  result.columns = source.columns;
  // An in-place result takes the source's pixels away, so the caller must fill inputs afresh
  // before the next frame.
  result.pixels = dest.empty() ? std::move(source.pixels) : std::move(dest);
  // False means that the render was aborted; result has been filled in either case.
  return !Host().testAbort();
}

}  // namespace zemlo
