// What zemlo asks of its callback module beyond the callbacks the plug-ins bind. zemlo loads
// callback.dll from its own directory, as the plug-ins do, so both reach the one instance and its
// state: the user's keys, the record of the last dialog call, the progress handler, the abort flag.
#pragma once

#include <cstdint>

#include "frame/protocol.h"

// What the last SetParamsDialog was handed; the texts stay valid until the next dialog call.
struct HostDialogCall {
  int32_t called;  // 0 until a dialog call since HostClearDialog
  int32_t paramCount;
  int32_t minValues[MAX_PARAMS], maxValues[MAX_PARAMS];
  int32_t startValues[MAX_PARAMS], endValues[MAX_PARAMS];
  int32_t paramFlags[MAX_PARAMS];
  const char* paramNames[MAX_PARAMS];
  const char* noticeText;
  const char* title;
};

// The exports, found by these names with GetProcAddress.
// HostSetKeys: the keys the dialog writes for parameter `param` (from 0) in place of the table's
// (0, start) and (1000, end); times ascending from 0 to 1000, values converted to the parameter's
// type when the dialog runs. A keyCount of 0 goes back to the table's keys.
using HostSetKeysProc = void (*)(int32_t param, int32_t keyCount, const int32_t* times,
                                 const double* values);
using HostClearKeysProc = void (*)();
using HostClearDialogProc = void (*)();
using HostLastDialogProc = const HostDialogCall* (*)();
// The handler gets every ProgressIndicate report; null drops them.
using HostSetProgressHandlerProc = void (*)(ProgressIndicateProc handler);
// TestAbort answers the flag; safe to set from a signal handler.
using HostSetAbortProc = void (*)(int32_t abort);

// A clip whose frames the plug-ins fetch through VEffGetFrameProc: frameCount frames of width x
// height pixels. fetch(user, frame, buffer) writes frame `frame` (0 to frameCount - 1) whole into
// the buffer and returns non-zero, or writes nothing and returns 0.
using HostFetchFrameProc = int32_t (*)(void* user, int32_t frame, uint32_t* buffer);
// Returns the clip's frameContext for the EffectRecord (0 only without fetch); HostCloseClip
// forgets it.
using HostOpenClipProc = int32_t (*)(int32_t frameCount, int32_t width, int32_t height,
                                     HostFetchFrameProc fetch, void* user);
using HostCloseClipProc = void (*)(int32_t frameContext);
// HostSetBlockTail: bytes the dialog writes after the last track of every block it makes, as
// ZEMLO's title dialog keeps its style there; a size of 0 writes none.
using HostSetBlockTailProc = void (*)(const void* bytes, int32_t size);
// How many times GetCallBackProcAddress has handed out VEffGetFrameProc: a plug-in that binds it
// in a render fetches other frames of the clip.
using HostGetFrameBindsProc = int32_t (*)();
