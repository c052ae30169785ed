// What the fuzz target tells its callback module before each call, and what the module saw.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/protocol.h"

struct FuzzHostScript {
  // TestAbort answers non-zero from this call on (counted from 1; 0: never).
  uint32_t abortAt;
  uint32_t testAbortCalls;
  // The clip VEffGetFrameProc serves: frames 0 to frameCount - 1 of rows x columns pixels.
  int32_t rows, columns, frameCount;
  int32_t frameContext;
  int32_t getFrameFails;  // non-zero: every fetch answers 0 and writes nothing
  // SetParamsDialog replaces the block with this one (0: leaves hParams as it is), freeing the
  // block it replaces as ZEMLO's dialog does.
  HGLOBAL dialogBlock;
  uint32_t dialogCalls;
};

// Uses a value that was read only to show it can be: the reads are not optimised away.
inline void Keep(size_t value) {
  static volatile size_t sink;
  sink = sink + value;
}

// callback.dll's extra export: the one script, for the fuzz target that keeps the module loaded.
using FuzzHostScriptProc = FuzzHostScript* (*)();
