// A host as an outside program would write one: it loads the platform and a plug-in with dlopen,
// describes and renders an effect through ENTRYPOINT and then simply returns from main, leaving
// whatever is loaded or allocated to the exit handlers.
//   outsidehost PLUGIN BINDIR exit     everything stays loaded, callback.dll held by the host too
//   outsidehost PLUGIN BINDIR unload   the plug-in is freed while blocks it made are still alive
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/protocol.h"

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "outsidehost: %s: %s\n", what, dlerror());
  return 1;
}

template <class Proc>
Proc Symbol(void* module, const char* name) {
  return reinterpret_cast<Proc>(dlsym(module, name));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: outsidehost PLUGIN BINDIR exit|unload\n");
    return 2;
  }
  const std::string bin = std::string(argv[2]) + "/", mode = argv[3];
  void* platform = dlopen((bin + "libplatform.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!platform) return Fail("libplatform.so");
  const auto alloc = Symbol<HGLOBAL (*)(UINT, size_t)>(platform, "GlobalAlloc");
  const auto lock = Symbol<void* (*)(HGLOBAL)>(platform, "GlobalLock");
  if (!alloc || !lock) return Fail("platform calls");

  void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!plugin) return Fail(argv[1]);
  const auto entry = Symbol<EntryPointProc>(plugin, "ENTRYPOINT");
  if (!entry) return Fail("ENTRYPOINT");
  if (mode == "exit" && !dlopen((bin + CALLBACK_MODULE_NAME).c_str(), RTLD_NOW | RTLD_LOCAL))
    return Fail(CALLBACK_MODULE_NAME);

  EffectInfo info{};
  entry(1, EFFECT_INFO, &info);
  const auto* name = reinterpret_cast<const char*>(info.name);
  if (!name) return Fail("no effect name");
  const std::string nameCopy = name;

  // A parameter block of the host's: one track of two keys, left allocated at exit.
  const uint32_t words[] = {0, 1, 2, 0, 50, 1000, 50};
  const HGLOBAL params = alloc(GMEM_MOVEABLE, sizeof words);
  std::memcpy(lock(params), words, sizeof words);
  constexpr int32_t kRows = 4, kColumns = 6;
  std::vector<uint32_t> pixels(kRows * kColumns, 0xFF806040u), second(pixels), dest(pixels);
  EffectRecord record{};
  record.hParams = params;
  record.pixels = PtrWord(pixels.data());
  record.outputChannelPixels = PtrWord(second.data());
  record.destPixels = PtrWord(dest.data());
  record.rows = IntWord(kRows);
  record.columns = IntWord(kColumns);
  record.frameCount = IntWord(10);
  record.rateNum = IntWord(25);
  record.rateDen = IntWord(1);
  record.hostDir = PtrWord(bin.c_str());
  entry(1, EFFECT_RENDER, &record);

  if (mode == "unload") {
    // The description blocks are the host's now: they outlive the module that made them.
    entry(1, EFFECT_INFO, &info);
    const HGLOBAL nameBlock = Symbol<HGLOBAL (*)(const void*)>(
        platform, "GlobalHandle")(reinterpret_cast<const void*>(info.name));
    if (dlclose(plugin) != 0) return Fail("unloading the plug-in");
    const auto* kept = static_cast<const char*>(lock(nameBlock));
    if (!kept || nameCopy != kept) {
      std::fprintf(stderr, "outsidehost: the name block did not outlive the plug-in\n");
      return 1;
    }
  }
  return 0;
}
