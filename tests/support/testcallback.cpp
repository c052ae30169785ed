// A callback module for the tests: supplies what the test's script says and records each call.
#include <cstring>

#include "testcontrol.h"

namespace {

__attribute__((constructor)) void Loaded() { ++Control().loads; }
__attribute__((destructor)) void Unloaded() { ++Control().unloads; }

// Reads MAX_PARAMS entries whatever paramCount says, so the caller's tables must be that long.
std::vector<int32_t> Copy(const int32_t* values) { return {values, values + MAX_PARAMS}; }

int32_t SetParamsDialog(int32_t paramCount, const int32_t* minValues, const int32_t* maxValues,
                        const int32_t* startValues, const int32_t* endValues,
                        const char* const* paramNames, const int32_t* paramFlags,
                        const char* noticeText, const char* title, HGLOBAL* hParams) {
  TestDialogCall call{paramCount,       Copy(minValues), Copy(maxValues), Copy(startValues),
                      Copy(endValues),  Copy(paramFlags), {},            noticeText,
                      title,            hParams};
  for (int32_t i = 0; i < MAX_PARAMS; ++i) call.paramNames.emplace_back(paramNames[i]);
  Control().dialogCalls.push_back(std::move(call));
  // A zero dialogResult leaves the caller's block handle as it was; the return value is 1 in both
  // cases.
  if (Control().dialogResult) *hParams = Control().dialogResult;
  return 1;
}

int32_t ProgressIndicate(int32_t current, int32_t total) {
  Control().progress.emplace_back(current, total);
  return 0;
}

int32_t TestAbort() {
  const int32_t call = ++Control().abortCalls;
  // Once the chosen call is reached, every later one answers 1 too. With abortOnCall 2 the first
  // call gets 0, the second and third get 1; 0 never aborts.
  return Control().abortOnCall != 0 && call >= Control().abortOnCall;
}

int32_t GetFrame(int32_t frameNumber, int32_t zero, uint32_t* buffer, int32_t width,
                 int32_t height, int32_t frameContext) {
  // Recorded before the buffer is checked, so requests with a null buffer or an empty size are
  // seen as well.
  Control().frameCalls.push_back({frameNumber, zero, width, height, frameContext, buffer});
  // Adding the frame number lets a test tell which frame was fetched: a frameFill of 0x100 and
  // frame 3 give 0x103 in each pixel. The 64-bit product keeps large sizes from overflowing.
  if (buffer && width > 0 && height > 0)
    for (int64_t i = 0; i < int64_t{width} * height; ++i)
      buffer[i] = Control().frameFill + static_cast<uint32_t>(frameNumber);
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* GetCallBackProcAddress(const char* name) {
  TestControl& c = Control();
  // Each name is noted before the switches are consulted, so refused lookups are listed too. A
  // switched-off or unknown name yields null, which lets a test present a module lacking that
  // function.
  c.lookups.emplace_back(name);
  if (c.supplyDialog && !std::strcmp(name, "SetParamsDialog"))
    return reinterpret_cast<void*>(&SetParamsDialog);
  if (c.supplyProgress && !std::strcmp(name, "ProgressIndicate"))
    return reinterpret_cast<void*>(&ProgressIndicate);
  if (c.supplyAbort && !std::strcmp(name, "TestAbort")) return reinterpret_cast<void*>(&TestAbort);
  if (c.supplyGetFrame && !std::strcmp(name, "VEffGetFrameProc"))
    return reinterpret_cast<void*>(&GetFrame);
  return nullptr;
}
