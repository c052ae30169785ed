// The frame every plug-in stands on: its descriptor, the entry dispatch behind ENTRYPOINT, the
// binding of ZEMLO's callback module and the row loop of the in-place effects. A plug-in's file
// holds its texts, tables and render routine and ends in ZEMLO_PLUGIN(descriptor).
#pragma once

#include <cstdint>
#include <span>

#include "frame/keyframes.h"
#include "frame/protocol.h"

namespace frame {

// The maker's notice line: the second paragraph of every About box and the dialog's notice.
extern const char kNoticeText[];

// The callbacks a render was given; each may be absent.
struct Callbacks {
  ProgressIndicateProc progressIndicate = nullptr;
  TestAbortProc testAbort = nullptr;
  VEffGetFrameProc getFrame = nullptr;
};

// Binds ZEMLO's callback module from hostDir for the life of the object and releases it when the
// object goes, so no return path can keep it loaded.
class CallbackModule {
 public:
  explicit CallbackModule(const char* hostDir);
  ~CallbackModule();
  CallbackModule(const CallbackModule&) = delete;
  CallbackModule& operator=(const CallbackModule&) = delete;

  // The named callback, or null when the module or the callback is not there.
  template <class Proc>
  Proc Get(const char* name) const {
    return getProc_ ? reinterpret_cast<Proc>(getProc_(name)) : nullptr;
  }

 private:
  HMODULE module_ = nullptr;
  GetCallBackProcAddressProc getProc_ = nullptr;
};

struct EffectText {
  const char* name;
  const char* description;
  const char* icon;  // bitmap resource name
};

struct Plugin {
  const char* aboutTitle;  // first line of the About text
  const char* aboutCaption;
  int32_t effectKind;
  int32_t outputMode;
  std::span<const EffectText> effects;
  // Keyframed parameters; paramCount 0 means none and EFFECT_SETPARAMS does nothing.
  int32_t paramCount = 0;
  const ParamTables* params = nullptr;
  // Effects with tables of their own: the tables of an effect index, in place of params.
  const ParamTables* (*paramsOf)(int32_t index) = nullptr;
  const char* dialogTitle = nullptr;
  // The render command after the callbacks are bound: parameters, RenderFrame, flags. Its result
  // is the command's.
  int32_t (*render)(int32_t index, EffectRecord& record, const Callbacks& callbacks) = nullptr;
  // A plug-in with a dialog of its own replaces the keyframe dialog with this.
  int32_t (*setParams)(int32_t index, EffectRecord& record) = nullptr;
  // A render command that binds the callbacks in its own order, or does work before binding
  // them, replaces the skeleton (binding, then render) with this.
  int32_t (*renderCommand)(int32_t index, EffectRecord& record) = nullptr;
  bool bindsGetFrame = false;
  const char* memoryCaption = "ZEMLO Library";
  const char* aboutSeparator = "\n\n";  // between the About title and the notice
  // The EFFECT_INFO text blocks, never smaller than their texts with the NUL.
  size_t nameBytes = EFFECT_NAME_BYTES;
  size_t descriptionBytes = EFFECT_DESCRIPTION_BYTES;
};

int32_t Dispatch(const Plugin& plugin, int32_t index, int32_t command, void* record);

// The module handle DllMain kept.
HMODULE ModuleHandle();

// The one 32-bit word of a plug-in's own parameter block, locked for the life of the object.
// get() is null when the handle is 0, cannot be locked or holds less than a word: then nothing is
// read or written through it.
// The SETPARAMS dialog of a plug-in with a dialog of its own: a modal popup with a caption and a
// system menu, in 8-point MS Sans Serif; only its caption, place, size and controls differ.
template <size_t N>
constexpr PlatformDialogTemplate SetParamsTemplate(const char* caption, int16_t x, int16_t y,
                                                   int16_t cx, int16_t cy,
                                                   const PlatformDialogControl (&controls)[N]) {
  return {.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
          .caption = caption,
          .x = x,
          .y = y,
          .cx = cx,
          .cy = cy,
          .pointSize = 8,
          .faceName = "MS Sans Serif",
          .controlCount = static_cast<int32_t>(N),
          .controls = controls};
}

class ParamWord {
 public:
  explicit ParamWord(HGLOBAL handle);
  ~ParamWord();
  ParamWord(const ParamWord&) = delete;
  ParamWord& operator=(const ParamWord&) = delete;

  int32_t* get() const { return word_; }

 private:
  HGLOBAL handle_;
  int32_t* word_ = nullptr;
};

inline uint32_t* Pixels(const EffectRecord& record) { return WordPtr<uint32_t>(record.pixels); }
inline int32_t Rows(const EffectRecord& record) { return WordInt(record.rows); }
inline int32_t Columns(const EffectRecord& record) { return WordInt(record.columns); }
inline void SetAlphaKept(EffectRecord& record) { record.renderFlags |= EFFECT_FLAG_ALPHA_KEPT; }

// The row loop of the simple in-place effects: before each row, memory row 0 first, report
// (row, rows) and stop with 0 if TestAbort asks to; then processRow(row pixels, columns). After
// the last row, report (rows, rows) and return 1. Rows or columns of 0 or less touch nothing.
template <class ProcessRow>
int32_t ForEachRow(uint32_t* pixels, int32_t rows, int32_t columns, TestAbortProc testAbort,
                   ProgressIndicateProc progressIndicate, ProcessRow processRow) {
  const bool touch = pixels != nullptr && columns > 0;
  for (int32_t row = 0; row < rows; ++row) {
    if (progressIndicate) progressIndicate(row, rows);
    if (testAbort && testAbort()) return 0;
    if (touch)
      processRow(pixels + static_cast<size_t>(row) * static_cast<size_t>(columns), columns);
  }
  if (progressIndicate) progressIndicate(rows, rows);
  return 1;
}

// The row loop that counts rows from 1: before memory row n - 1, report (n, rows) and ask
// TestAbort; a request to stop lets that row finish and ends the loop before the next. No closing
// report. processRow(row pixels, columns, memory row). Rows or columns of 0 or less touch nothing.
template <class ProcessRow>
void ForEachCountedRow(uint32_t* pixels, int32_t rows, int32_t columns, TestAbortProc testAbort,
                       ProgressIndicateProc progressIndicate, ProcessRow processRow) {
  const bool touch = pixels != nullptr && columns > 0;
  int32_t aborted = 0;
  for (int32_t n = 1; n <= rows && !aborted; ++n) {
    if (progressIndicate) progressIndicate(n, rows);
    if (testAbort) aborted = testAbort();
    const int32_t row = n - 1;
    if (touch)
      processRow(pixels + static_cast<size_t>(row) * static_cast<size_t>(columns), columns, row);
  }
}

// The row loop that reports where it ended: before each row, memory row 0 first, report (row,
// rows) and end the loop if TestAbort asks to; then processRow(memory row). After the loop,
// finished or stopped, report (row, rows) once more, row being rows or the stopped one, and
// return that row. Rows of 0 or less report (0, rows) only.
template <class ProcessRow>
int32_t ForEachRowReportingEnd(int32_t rows, TestAbortProc testAbort,
                               ProgressIndicateProc progressIndicate, ProcessRow processRow) {
  int32_t row = 0;
  for (; row < rows; ++row) {
    if (progressIndicate) progressIndicate(row, rows);
    if (testAbort && testAbort()) break;
    processRow(row);
  }
  if (progressIndicate) progressIndicate(row, rows);
  return row;
}

// Stores count copies of value from dest on; a count of 0 or less stores nothing.
inline void FillWords(uint32_t* dest, uint32_t value, int32_t count) {
  for (int32_t i = 0; i < count; ++i) dest[i] = value;
}

}  // namespace frame

#define ZEMLO_PLUGIN(plugin)                                            \
  extern "C" __attribute__((visibility("default"))) int32_t ENTRYPOINT( \
      int32_t index, int32_t command, void* record) {                   \
    return ::frame::Dispatch(plugin, index, command, record);           \
  }
