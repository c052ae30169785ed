// zemlo's callback module: the keyframe dialog, run without a window on the keys zemlo was given,
// the progress reports, the abort request and the frames of the clips zemlo opened.
#include "callback.h"

#include <algorithm>
#include <bit>
#include <csignal>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Setters exported to zemlo leave keys, clips, a block tail, a progress handler and an abort flag
// in file-level globals, and the callbacks that plug-ins obtain by name read them later. Whatever
// a dialog run should use must therefore be set before that run. A dialog call first records its
// arguments, then builds a block from the stored keys and swaps it into the caller's handle. Frame
// requests are looked up by clip number and passed on to the function registered with that clip.
#define HOST_API extern "C" __attribute__((visibility("default")))

namespace {

using Keys = std::vector<std::pair<int32_t, double>>;

// An empty list means that the parameter has no keys of its own and takes those of the table.
Keys g_keys[MAX_PARAMS];
HostDialogCall g_dialog{};
std::string g_texts[MAX_PARAMS + 2];  // the copied labels, notice and title
ProgressIndicateProc g_progress = nullptr;
std::vector<unsigned char> g_tail;  // written after the tracks
// volatile sig_atomic_t is the type the language lets a signal handler write.
volatile std::sig_atomic_t g_abort = 0;

struct Clip {
  int32_t frameCount, width, height;
  HostFetchFrameProc fetch;
  void* user;
};
std::map<int32_t, Clip> g_clips;
int32_t g_lastClip = 0;
int32_t g_getFrameBinds = 0;

// The returned pointer lasts only until the slot is assigned again; a null text becomes an empty
// string, so readers of the record never meet null.
const char* Keep(std::string& slot, const char* text) {
  slot = text ? text : "";
  return slot.c_str();
}

// All the arrays must hold MAX_PARAMS entries, whatever paramCount says, since they are copied
// whole.
void Record(int32_t paramCount, const int32_t* minValues, const int32_t* maxValues,
            const int32_t* startValues, const int32_t* endValues, const char* const* paramNames,
            const int32_t* paramFlags, const char* noticeText, const char* title) {
  g_dialog.called = 1;
  g_dialog.paramCount = paramCount;
  std::copy_n(minValues, MAX_PARAMS, g_dialog.minValues);
  std::copy_n(maxValues, MAX_PARAMS, g_dialog.maxValues);
  std::copy_n(startValues, MAX_PARAMS, g_dialog.startValues);
  std::copy_n(endValues, MAX_PARAMS, g_dialog.endValues);
  std::copy_n(paramFlags, MAX_PARAMS, g_dialog.paramFlags);
  for (int32_t i = 0; i < MAX_PARAMS; ++i) g_dialog.paramNames[i] = Keep(g_texts[i], paramNames[i]);
  g_dialog.noticeText = Keep(g_texts[MAX_PARAMS], noticeText);
  g_dialog.title = Keep(g_texts[MAX_PARAMS + 1], title);
}

uint32_t KeyWord(double value, bool isFloat) {
  if (isFloat) return std::bit_cast<uint32_t>(static_cast<float>(value));
  // Converting a double outside the int32 range is undefined, hence the clamp first. The cast
  // drops the fraction: 2.9 gives 2 and -2.9 gives -2.
  return static_cast<uint32_t>(
      static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0)));
}

// The KeyframeBlock: a track per parameter, the user's keys where given, else the table's.
std::vector<uint32_t> BlockWords(int32_t paramCount, const int32_t* startValues,
                                 const int32_t* endValues, const int32_t* paramFlags) {
  // Two leading words, then for each track its key count and a time and value per key. Two
  // parameters on table keys take 2 + 2 * (1 + 2 * 2) = 12 words, so a tail would start at byte
  // 48. paramCount must already be clamped, as it indexes g_keys.
  std::vector<uint32_t> words = {0, static_cast<uint32_t>(paramCount)};
  for (int32_t p = 0; p < paramCount; ++p) {
    const Keys defaults = {{0, startValues[p]}, {1000, endValues[p]}};
    const Keys& keys = g_keys[p].empty() ? defaults : g_keys[p];
    const bool isFloat = (paramFlags[p] & PARAM_FLAG_FLOAT) != 0;
    words.push_back(static_cast<uint32_t>(keys.size()));
    for (auto [time, value] : keys) {
      words.push_back(static_cast<uint32_t>(time));
      words.push_back(KeyWord(value, isFloat));
    }
  }
  return words;
}

int32_t SetParamsDialog(int32_t paramCount, const int32_t* minValues, const int32_t* maxValues,
                        const int32_t* startValues, const int32_t* endValues,
                        const char* const* paramNames, const int32_t* paramFlags,
                        const char* noticeText, const char* title, HGLOBAL* hParams) {
  Record(paramCount, minValues, maxValues, startValues, endValues, paramNames, paramFlags,
         noticeText, title);
  // The call is already recorded here, so a caller without a handle still leaves its table for
  // HostLastDialog.
  if (!hParams) return 0;
  const std::vector<uint32_t> words =
      BlockWords(std::clamp(paramCount, 0, MAX_PARAMS), startValues, endValues, paramFlags);
  const size_t bytes = words.size() * sizeof(uint32_t);
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes + g_tail.size());
  auto* data = static_cast<unsigned char*>(GlobalLock(block));
  if (!data) {
    // Like a cancelled dialog: the instance keeps the block it had.
    if (block) GlobalFree(block);
    return 0;
  }
  std::memcpy(data, words.data(), bytes);
  if (!g_tail.empty()) std::memcpy(data + bytes, g_tail.data(), g_tail.size());
  GlobalUnlock(block);
  // The block behind hParams is ZEMLO's, made by an earlier run of this dialog: the new one
  // replaces it.
  if (*hParams) GlobalFree(*hParams);
  *hParams = block;
  return 1;
}

int32_t ProgressIndicate(int32_t current, int32_t total) {
  if (g_progress) g_progress(current, total);
  return 0;
}

int32_t TestAbort() { return g_abort != 0; }

// Frame `frame` of the clip frameContext, counted from the effect's first frame; a frame outside
// the clip, another size, no buffer or an unknown clip writes nothing.
int32_t VEffGetFrame(int32_t frame, int32_t, uint32_t* buffer, int32_t width, int32_t height,
                     int32_t frameContext) {
  const auto it = g_clips.find(frameContext);
  if (it == g_clips.end() || !buffer) return 0;
  const Clip& clip = it->second;
  // fetch is told no dimensions, so the size must match before it writes into the buffer. With 10
  // frames, 0 to 9 pass.
  if (frame < 0 || frame >= clip.frameCount || width != clip.width || height != clip.height)
    return 0;
  return clip.fetch(clip.user, frame, buffer) ? 1 : 0;
}

}  // namespace

HOST_API void* GetCallBackProcAddress(const char* name) {
  if (!name) return nullptr;
  if (!std::strcmp(name, "SetParamsDialog")) return reinterpret_cast<void*>(&SetParamsDialog);
  if (!std::strcmp(name, "ProgressIndicate")) return reinterpret_cast<void*>(&ProgressIndicate);
  if (!std::strcmp(name, "TestAbort")) return reinterpret_cast<void*>(&TestAbort);
  if (!std::strcmp(name, "VEffGetFrameProc")) {
    // Wrapping to 1 avoids signed overflow and keeps the count non-zero once a bind has happened.
    g_getFrameBinds = g_getFrameBinds == INT32_MAX ? 1 : g_getFrameBinds + 1;
    return reinterpret_cast<void*>(&VEffGetFrame);
  }
  return nullptr;
}

HOST_API void HostSetKeys(int32_t param, int32_t keyCount, const int32_t* times,
                          const double* values) {
  if (param < 0 || param >= MAX_PARAMS) return;
  g_keys[param].clear();
  // A keyCount of 0 or less reads neither array and leaves the list empty.
  for (int32_t i = 0; i < keyCount; ++i) g_keys[param].emplace_back(times[i], values[i]);
}

HOST_API void HostClearKeys() {
  for (Keys& keys : g_keys) keys.clear();
}

// Only the mark is reset; the other fields and texts stay until the next dialog call.
HOST_API void HostClearDialog() { g_dialog.called = 0; }

HOST_API const HostDialogCall* HostLastDialog() { return &g_dialog; }

HOST_API void HostSetProgressHandler(ProgressIndicateProc handler) { g_progress = handler; }

HOST_API void HostSetAbort(int32_t abort) { g_abort = abort != 0; }

HOST_API int32_t HostOpenClip(int32_t frameCount, int32_t width, int32_t height,
                              HostFetchFrameProc fetch, void* user) {
  if (!fetch) return 0;
  do {
    // Numbers restart at 1 after INT32_MAX, so 0 stays free to mean failure; the loop skips those
    // still open.
    g_lastClip = g_lastClip == INT32_MAX ? 1 : g_lastClip + 1;
  } while (g_clips.count(g_lastClip));
  g_clips[g_lastClip] = {frameCount, width, height, fetch, user};
  return g_lastClip;
}

HOST_API void HostCloseClip(int32_t frameContext) { g_clips.erase(frameContext); }

// The bytes are copied, so the caller may release its buffer afterwards. Null or a size of 0 or
// less removes the tail.
HOST_API void HostSetBlockTail(const void* bytes, int32_t size) {
  const auto* begin = static_cast<const unsigned char*>(bytes);
  if (begin && size > 0)
    g_tail.assign(begin, begin + size);
  else
    g_tail.clear();
}

HOST_API int32_t HostGetFrameBinds() { return g_getFrameBinds; }
