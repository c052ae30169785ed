/*
 * Answers a host's numbered commands for the effects that a Plugin table describes. Dispatch is
 * the way in: it first frees whatever the previous EFFECT_INFO handed out, then routes the command
 * to a helper. Info leaves its text and icon in locked global blocks, so the pointers it writes
 * into an EffectInfo hold only until the next Dispatch. SetParams and Render prefer the plugin's
 * own handlers and otherwise load the callback module for the length of one call. DllMain must
 * have stored the module handle before Info looks up an icon.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "frame/plugin.h"

namespace frame {

const char kNoticeText[] = "ZEMLO video effects. Free to use with ZEMLO.";

namespace {

// What the last EFFECT_INFO handed out, held until the next call of any kind.
HMODULE g_module = nullptr;
HGLOBAL g_iconResource = 0;
HGLOBAL g_nameBlock = 0;
HGLOBAL g_descriptionBlock = 0;
HGLOBAL g_iconBlock = 0;

constexpr char kNoMemoryText[] = "Not enough Ram to complete this operation.";

// Each handle goes back to 0 once freed, so a second call does nothing, and a call after an Info
// that stopped halfway frees just the blocks it had obtained.
void ReleaseInfoBlocks() {
  if (g_iconResource) {
    FreeResource(g_iconResource);
    g_iconResource = 0;
  }
  for (HGLOBAL* block : {&g_nameBlock, &g_descriptionBlock, &g_iconBlock}) {
    if (*block) {
      GlobalUnlock(*block);
      GlobalFree(*block);
      *block = 0;
    }
  }
}

int32_t ReportNoMemory(const Plugin& plugin) {
  MessageBoxA(nullptr, kNoMemoryText, plugin.memoryCaption, MB_OK | MB_ICONWARNING);
  return 1;
}

// Allocates and locks a block for text, never smaller than the text with its NUL.
char* HoldText(HGLOBAL* block, size_t minimumBytes, const char* text) {
  const size_t length = std::strlen(text);
  *block = GlobalAlloc(GMEM_MOVEABLE, std::max(minimumBytes, length + 1));
  if (!*block) return nullptr;
  // If the lock fails, the handle stays in *block, so the next ReleaseInfoBlocks still frees it.
  char* bytes = static_cast<char*>(GlobalLock(*block));
  if (bytes) std::memcpy(bytes, text, length + 1);
  return bytes;
}

int32_t About(const Plugin& plugin) {
  const std::string text = std::string(plugin.aboutTitle) + plugin.aboutSeparator + kNoticeText;
  MessageBoxA(nullptr, text.c_str(), plugin.aboutCaption, MB_OK);
  return 0;
}

int32_t Info(const Plugin& plugin, int32_t index, EffectInfo& info) {
  const size_t count = plugin.effects.size();
  // A lone effect ignores the index. Otherwise it counts from 1: with three effects, index 3 picks
  // effects[2], while 0 and 4 are turned away.
  if (count > 1 && (index < 1 || static_cast<size_t>(index) > count)) {
    info = EffectInfo{};  // no such effect: nothing to describe
    return 0;
  }
  const EffectText& effect = plugin.effects[count > 1 ? static_cast<size_t>(index - 1) : 0];

  info.effectKind = IntWord(plugin.effectKind);
  info.inputCount = IntWord(plugin.effectKind);
  char* name = HoldText(&g_nameBlock, plugin.nameBytes, effect.name);
  if (!name) return ReportNoMemory(plugin);
  info.name = PtrWord(name);
  char* description = HoldText(&g_descriptionBlock, plugin.descriptionBytes, effect.description);
  if (!description) return ReportNoMemory(plugin);
  info.description = PtrWord(description);
  info.reserved4 = 1;
  info.reserved5 = 0;
  info.outputMode = IntWord(plugin.outputMode);

  // A missing icon is no failure: the name and description stay filled in and the result is still
  // 0, unlike the 1 for exhausted memory.
  const auto noIcon = [&info] {
    info.hasIcon = 0;
    info.iconBits = 0;
    std::fill(std::begin(info.reserved8), std::end(info.reserved8), 0);
    return 0;
  };
  HRSRC resource = FindResourceA(g_module, effect.icon, RT_BITMAP);
  // A bitmap too short for its header and pixels counts as no icon: nothing past it is read.
  if (!resource ||
      SizeofResource(g_module, resource) < EFFECT_ICON_HEADER_BYTES + EFFECT_ICON_BYTES)
    return noIcon();
  g_iconResource = LoadResource(g_module, resource);
  const auto* bitmap = static_cast<const unsigned char*>(LockResource(g_iconResource));
  if (!bitmap) return noIcon();
  info.hasIcon = 1;
  g_iconBlock = GlobalAlloc(GMEM_MOVEABLE, EFFECT_ICON_BYTES);
  if (!g_iconBlock) return ReportNoMemory(plugin);
  auto* icon = static_cast<unsigned char*>(GlobalLock(g_iconBlock));
  if (!icon) return ReportNoMemory(plugin);
  info.iconBits = PtrWord(icon);
  // Only the pixels are handed out, without the header; the size check above guarantees that both
  // lie inside the resource.
  std::memcpy(icon, bitmap + EFFECT_ICON_HEADER_BYTES, EFFECT_ICON_BYTES);
  std::fill(std::begin(info.reserved8), std::end(info.reserved8), 0);
  return 0;
}

int32_t SetParams(const Plugin& plugin, int32_t index, EffectRecord& record) {
  if (plugin.setParams) return plugin.setParams(index, record);
  if (plugin.paramCount == 0) return 0;
  // This object must live until the dialog returns, because its destructor unloads the module that
  // holds the dialog's code.
  CallbackModule callbacks(WordPtr<const char>(record.hostDir));
  if (auto dialog = callbacks.Get<SetParamsDialogProc>("SetParamsDialog")) {
    // Tables chosen by effect index take precedence over the plugin's single shared set.
    const ParamTables& t = plugin.paramsOf ? *plugin.paramsOf(index) : *plugin.params;
    dialog(plugin.paramCount, t.minValues, t.maxValues, t.startValues, t.endValues, t.paramNames,
           t.paramFlags, kNoticeText, plugin.dialogTitle, &record.hParams);
  }
  return 0;
}

int32_t Render(const Plugin& plugin, int32_t index, EffectRecord& record) {
  if (plugin.renderCommand) return plugin.renderCommand(index, record);
  // The pointers gathered in callbacks lead into this module, which is unloaded on return, so a
  // renderer must not keep them beyond the call.
  CallbackModule module(WordPtr<const char>(record.hostDir));
  Callbacks callbacks;
  callbacks.progressIndicate = module.Get<ProgressIndicateProc>("ProgressIndicate");
  callbacks.testAbort = module.Get<TestAbortProc>("TestAbort");
  if (plugin.bindsGetFrame) callbacks.getFrame = module.Get<VEffGetFrameProc>("VEffGetFrameProc");
  return plugin.render ? plugin.render(index, record, callbacks) : 0;
}

}  // namespace

HMODULE ModuleHandle() { return g_module; }

ParamWord::ParamWord(HGLOBAL handle) : handle_(handle) {
  if (!handle_) return;
  void* data = GlobalLock(handle_);
  if (!data) return;
  if (GlobalSize(handle_) < sizeof(int32_t)) {
    GlobalUnlock(handle_);
    return;
  }
  // Set only for a lock on at least four bytes, so the destructor unlocks exactly when the
  // constructor kept its lock.
  word_ = static_cast<int32_t*>(data);
}

ParamWord::~ParamWord() {
  if (word_) GlobalUnlock(handle_);
}

int32_t Dispatch(const Plugin& plugin, int32_t index, int32_t command, void* record) {
  ReleaseInfoBlocks();
  // The record cases below dereference the pointer, so a null one ends here with 0; About never
  // touches it.
  if (!record && command >= EFFECT_COUNT && command <= EFFECT_RENDER) return 0;
  switch (command) {
    case EFFECT_ABOUT:
      return About(plugin);
    case EFFECT_COUNT:
      static_cast<EffectRecord*>(record)->hParams = 0;
      return static_cast<int32_t>(plugin.effects.size());
    case EFFECT_INFO:
      return Info(plugin, index, *static_cast<EffectInfo*>(record));
    case EFFECT_SETPARAMS:
      return SetParams(plugin, index, *static_cast<EffectRecord*>(record));
    case EFFECT_RENDER:
      return Render(plugin, index, *static_cast<EffectRecord*>(record));
    default:
      return 0;
  }
}

}  // namespace frame

// The loader's entry: keeps the module handle for the resource look-ups.
extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, void*) {
  // Other reasons leave the stored handle as it is.
  if (reason == DLL_PROCESS_ATTACH) frame::g_module = instance;
  return 1;
}

namespace {
// What the system loader does on process attach: run DllMain with the module's handle.
__attribute__((constructor)) void ProcessAttach() {
  DllMain(PlatformModuleOf(reinterpret_cast<const void*>(&ProcessAttach)), DLL_PROCESS_ATTACH,
          nullptr);
}
}  // namespace
