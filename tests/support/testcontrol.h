// Scripting and recording for the test callback module. The state lives in this library, so it
// outlasts every load and release of the callback module by a plug-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/protocol.h"

#define TEST_API __attribute__((visibility("default")))

struct TestDialogCall {
  int32_t paramCount;
  std::vector<int32_t> minValues, maxValues, startValues, endValues, paramFlags;
  std::vector<std::string> paramNames;
  std::string noticeText;
  std::string title;
  HGLOBAL* hParams;
};

struct TestFrameCall {
  int32_t frameNumber, zero, width, height, frameContext;
  uint32_t* buffer;
};

struct TestControl {
  // Script.
  bool supplyDialog = true, supplyProgress = true, supplyAbort = true, supplyGetFrame = true;
  int32_t abortOnCall = 0;       // TestAbort answers non-zero from this call on (1 = the first)
  HGLOBAL dialogResult = 0;      // what SetParamsDialog leaves in hParams, when not 0
  uint32_t frameFill = 0;        // VEffGetFrameProc fills the buffer with frameFill + frameNumber
  // Record.
  int32_t loads = 0, unloads = 0;
  std::vector<std::string> lookups;  // names asked of GetCallBackProcAddress
  std::vector<std::pair<int32_t, int32_t>> progress;
  int32_t abortCalls = 0;
  std::vector<TestDialogCall> dialogCalls;
  std::vector<TestFrameCall> frameCalls;
};

TEST_API TestControl& Control();  // the one shared state
TEST_API void ResetControl();      // back to the default script, nothing recorded
