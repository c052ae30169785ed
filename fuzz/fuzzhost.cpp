// The fuzz leg's callback module: every callback of ZEMLO's, answering as the input says, and
// checking what a plug-in hands it as ZEMLO would rely on it (every text readable, every table
// six entries long, every buffer as large as its width and height say).
#include "fuzzhost.h"

#include <cstring>
#include <initializer_list>

// C linkage keeps the exported name unmangled, so a lookup by plain string finds it.
#define HOST_API extern "C" __attribute__((visibility("default")))

namespace {

// The fuzz target overwrites this whole for each input, so both counters run on across all
// commands of one input.
FuzzHostScript g_script{};
void Touch(const char* text) {
  if (text) Keep(std::strlen(text));
}

// Unlike a text, a table may not be null: all MAX_PARAMS entries are read unconditionally.
void Touch(const int32_t* values) {
  for (int32_t i = 0; i < MAX_PARAMS; ++i) Keep(static_cast<uint32_t>(values[i]));
}

int32_t SetParamsDialog(int32_t, const int32_t* minValues, const int32_t* maxValues,
                        const int32_t* startValues, const int32_t* endValues,
                        const char* const* paramNames, const int32_t* paramFlags,
                        const char* noticeText, const char* title, HGLOBAL* hParams) {
  ++g_script.dialogCalls;
  for (const int32_t* table : {minValues, maxValues, startValues, endValues, paramFlags})
    Touch(table);
  for (int32_t i = 0; i < MAX_PARAMS; ++i) Touch(paramNames[i]);
  Touch(noticeText);
  Touch(title);
  if (g_script.dialogBlock) {
    // The old block is freed first, as its handle is lost once overwritten.
    if (*hParams) GlobalFree(*hParams);
    *hParams = g_script.dialogBlock;
    // Used up once: a second dialog call would otherwise free this very block and hand back its
    // dead handle.
    g_script.dialogBlock = 0;
  }
  return 0;
}

int32_t ProgressIndicate(int32_t current, int32_t total) {
  Keep(static_cast<uint32_t>(current ^ total));
  return 0;
}

int32_t TestAbort() {
  ++g_script.testAbortCalls;
  // With abortAt 3, calls 1 and 2 answer 0, and the third and all later ones answer 1.
  return g_script.abortAt != 0 && g_script.testAbortCalls >= g_script.abortAt;
}

int32_t GetFrame(int32_t frameNumber, int32_t, uint32_t* buffer, int32_t width, int32_t height,
                 int32_t frameContext) {
  // Everything is checked before the first write, so a refused fetch leaves the buffer untouched
  // and no negative side reaches the size_t product below.
  if (g_script.getFrameFails || !buffer || width != g_script.columns || height != g_script.rows ||
      frameContext != g_script.frameContext || frameNumber < 0 ||
      frameNumber >= g_script.frameCount || width <= 0 || height <= 0)
    return 0;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Pixels differ by frame and position: frame 2, pixel 5 gives 0x02020202 ^ 5 = 0x02020207.
  for (size_t i = 0; i < count; ++i)
    buffer[i] = static_cast<uint32_t>(frameNumber) * 0x01010101u ^ static_cast<uint32_t>(i);
  return 1;
}

}  // namespace

HOST_API void* GetCallBackProcAddress(const char* name) {
  if (!name) return nullptr;
  if (!std::strcmp(name, "SetParamsDialog")) return reinterpret_cast<void*>(&SetParamsDialog);
  if (!std::strcmp(name, "ProgressIndicate")) return reinterpret_cast<void*>(&ProgressIndicate);
  if (!std::strcmp(name, "TestAbort")) return reinterpret_cast<void*>(&TestAbort);
  if (!std::strcmp(name, "VEffGetFrameProc")) return reinterpret_cast<void*>(&GetFrame);
  return nullptr;
}

// Points into this module's own storage, so it is valid only while the module stays loaded.
HOST_API FuzzHostScript* FuzzHostScriptOf() { return &g_script; }
