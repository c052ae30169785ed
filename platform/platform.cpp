/*
 * Serves movable memory, module loading, embedded resources and the message box from one
 * process-wide set of maps. Functions that touch the maps hold the single mutex while they look a
 * handle up, and an unknown handle gives a failure value instead of a crash. Memory and loaded
 * resources draw their handles from one counter, so a value is live in at most one of the two
 * maps. For resources, a module registers its table first; finding then yields a pointer into that
 * table, loading wraps it in a handle, and locking follows the handle to the data. The table must
 * stay in place until it is unregistered.
 */
#include "platform.h"

#include <dlfcn.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

struct Block {
  std::unique_ptr<unsigned char[]> bytes;
  size_t size = 0;
  uint32_t locks = 0;
  UINT flags = 0;
};

struct LoadedResource {
  HRSRC resource;
};

struct ModuleResources {
  const PlatformResource* table;
  size_t count;
};

// Handles are never reused, so a stale one finds nothing instead of someone else's block.
struct State {
  // Not recursive: code that holds it must not call an exported function that takes it too.
  std::mutex mutex;
  uintptr_t nextHandle = 0x1000;
  std::map<HGLOBAL, Block> blocks;
  std::map<HGLOBAL, LoadedResource> resources;
  std::map<HMODULE, ModuleResources> modules;
  uint32_t allocSkip = 0;
  uint32_t allocFail = 0;
  PlatformMessageBoxHandler messageBox = nullptr;
};

// Never destroyed: modules unregister their resources from their own destructors, which may run
// after this library's at exit, and a host may exit with blocks still allocated.
State& state() {
  static State& s = *new State;
  return s;
}

HGLOBAL NewHandle(State& s) {
  s.nextHandle += 8;
  return s.nextHandle;
}

// Integer names are small numbers stored in the pointer itself, so they must be recognised before
// anything reads through them.
bool IsIntResource(LPCSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

bool SameResourceName(LPCSTR a, LPCSTR b) {
  if (IsIntResource(a) || IsIntResource(b)) return a == b;
  return strcasecmp(a, b) == 0;
}

}  // namespace

extern "C" {

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Skips are used up before failures: skip 2 and count 1 let two calls through, fail the third
  // and let the fourth succeed.
  if (s.allocSkip > 0) {
    --s.allocSkip;
  } else if (s.allocFail > 0) {
    --s.allocFail;
    return 0;
  }
  Block block;
  // A request for 0 bytes still owns one byte, so locking it gives a real pointer while GlobalSize
  // reports 0.
  block.bytes.reset(new (std::nothrow) unsigned char[bytes ? bytes : 1]);
  if (!block.bytes) return 0;
  // Uninitialised memory gets a fixed pattern so that a reader relying on zeros fails every time.
  std::memset(block.bytes.get(), (flags & GMEM_ZEROINIT) ? 0 : 0xCD, bytes ? bytes : 1);
  block.size = bytes;
  block.flags = flags;
  HGLOBAL handle = NewHandle(s);
  s.blocks.emplace(handle, std::move(block));
  return handle;
}

// The memory stays at one address until GlobalFree; the lock count is bookkeeping and pins
// nothing.
void* GlobalLock(HGLOBAL handle) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.blocks.find(handle);
  if (it == s.blocks.end()) return nullptr;
  ++it->second.locks;
  return it->second.bytes.get();
}

BOOL GlobalUnlock(HGLOBAL handle) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.blocks.find(handle);
  if (it == s.blocks.end() || it->second.locks == 0) return 0;
  // After two locks the first unlock returns 1 and the second 0. The check above keeps a further
  // unlock from wrapping the count.
  return --it->second.locks != 0;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Frees the block whatever its lock count, so pointers from GlobalLock dangle afterwards.
  return s.blocks.erase(handle) ? 0 : handle;
}

size_t GlobalSize(HGLOBAL handle) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.blocks.find(handle);
  return it == s.blocks.end() ? 0 : it->second.size;
}

HGLOBAL GlobalHandle(const void* memory) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (const auto& [handle, block] : s.blocks)
    if (block.bytes.get() == memory) return handle;
  return 0;
}

HMODULE LoadLibraryA(LPCSTR path) {
  if (!path || !*path) return nullptr;
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (!module || !name) return nullptr;
  return reinterpret_cast<FARPROC>(dlsym(module, name));
}

BOOL FreeLibrary(HMODULE module) { return module && dlclose(module) == 0; }

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  if (!name || !type) return nullptr;
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.modules.find(module);
  if (it == s.modules.end()) return nullptr;
  for (size_t i = 0; i < it->second.count; ++i) {
    const PlatformResource& r = it->second.table[i];
    if (SameResourceName(r.name, name) && SameResourceName(r.type, type)) return &r;
  }
  return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  if (!resource) return 0;
  State& s = state();
  std::lock_guard lock(s.mutex);
  HGLOBAL handle = NewHandle(s);
  // Loading the same resource twice makes two handles, and each needs its own FreeResource.
  s.resources.emplace(handle, LoadedResource{resource});
  return handle;
}

void* LockResource(HGLOBAL loaded) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.resources.find(loaded);
  return it == s.resources.end() ? nullptr : const_cast<void*>(it->second.resource->data);
}

BOOL FreeResource(HGLOBAL loaded) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.resources.erase(loaded) != 0;
}

DWORD SizeofResource(HMODULE, HRSRC resource) { return resource ? resource->size : 0; }

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
  PlatformMessageBoxHandler handler;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // The handler is copied under the lock but called after its release, so it may call back into
    // these services without a deadlock.
    handler = s.messageBox;
  }
  if (handler) return handler(owner, text, caption, style);
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
  return IDOK;
}

HMODULE PlatformModuleOf(const void* address) {
  Dl_info info;
  if (!dladdr(address, &info) || !info.dli_fname) return nullptr;
  // The handle of an already loaded object is the one LoadLibraryA returned for it.
  HMODULE module = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD still adds a reference. Dropping it here means that the caller gets a handle that
  // does not keep the module loaded.
  if (module) dlclose(module);
  return module;
}

void PlatformRegisterResources(HMODULE module, const PlatformResource* table, size_t count) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Only the pointer is kept, and a second registration for the module replaces the first.
  s.modules[module] = ModuleResources{table, count};
}

void PlatformUnregisterResources(HMODULE module) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.modules.find(module);
  if (it == s.modules.end()) return;
  // Resources still loaded from the module would point into it once it is gone.
  const ModuleResources& table = it->second;
  // Entries are matched by address, not by name. This has to run before the erase below, because
  // `table` refers to the map's own element.
  std::erase_if(s.resources, [&](const auto& loaded) {
    for (size_t i = 0; i < table.count; ++i)
      if (loaded.second.resource == &table.table[i]) return true;
    return false;
  });
  s.modules.erase(it);
}

void PlatformSetMessageBoxHandler(PlatformMessageBoxHandler handler) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.messageBox = handler;
}

void PlatformFailAllocations(uint32_t skip, uint32_t count) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.allocSkip = skip;
  s.allocFail = count;
}

size_t PlatformLiveBlocks(void) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.blocks.size();
}

uint32_t PlatformLockCount(HGLOBAL handle) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.blocks.find(handle);
  return it == s.blocks.end() ? 0 : it->second.locks;
}

size_t PlatformLoadedResources(void) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.resources.size();
}

UINT PlatformAllocationFlags(HGLOBAL handle) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.blocks.find(handle);
  return it == s.blocks.end() ? 0 : it->second.flags;
}

}  // extern "C"
