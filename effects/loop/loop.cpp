// loop: repeats the first N frames of the clip over the whole effect, fetching frame f mod N from
// ZEMLO. N lives in a 4-byte block of the plug-in's own behind hParams, set in its own dialog.

#include "frame/plugin.h"

namespace {

constexpr frame::EffectText kEffects[] = {
    {"Looping", "This video effect allows looping for Number of Frames.", "_1PICON1"},
};

constexpr int32_t kNewInstanceFrames = 10;  // N without a block
constexpr int kFramesField = 1000;

constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;
constexpr PlatformDialogControl kControls[] = {
    {IDOK, "button", "OK", 10, 26, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDCANCEL, "button", "Cancel", 89, 25, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {-1, "static", "Number of Frame:", 7, 7, 65, 10, kChild | SS_LEFT | WS_GROUP},
    {kFramesField, "edit", "", 78, 6, 38, 12, kChild | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
};

// The N being edited while the dialog runs.
int32_t g_frames = 0;

}  // namespace

extern constexpr PlatformDialogTemplate SETPARAMS_DIALOG =
    frame::SetParamsTemplate("LOOPING", 20, 30, 149, 56, kControls);

namespace {

// OK takes the field only when it reads as a number that is above 0 as a signed value; both
// buttons end the dialog with 0.
INT_PTR SetParamsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    SetFocus(dialog);
    SetDlgItemInt(dialog, kFramesField, static_cast<UINT>(g_frames), 0);
    return 0;
  }
  if (message != WM_COMMAND) return 0;
  if (wParam == IDOK) {
    BOOL translated = 0;
    const UINT value = GetDlgItemInt(dialog, kFramesField, &translated, 0);
    if (translated && static_cast<int32_t>(value) > 0) g_frames = static_cast<int32_t>(value);
    EndDialog(dialog, 0);
    return 1;
  }
  if (wParam == IDCANCEL) {
    EndDialog(dialog, 0);
    return 1;
  }
  return 0;
}

// The block is written after OK and Cancel alike. A first allocation that fails is tried once
// more after the dialog; a block that cannot be locked is neither read nor replaced: no dialog.
int32_t SetParams(int32_t, EffectRecord& record) {
  if (!record.hParams) {
    record.hParams = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(int32_t));
    g_frames = kNewInstanceFrames;
  } else {
    const frame::ParamWord frames(record.hParams);
    if (!frames.get()) return 0;
    g_frames = *frames.get();
  }
  DialogBoxParamA(frame::ModuleHandle(), "SetParams", WordPtr<void>(record.hwndOwner),
                  SetParamsDlgProc, 0);
  if (!record.hParams) record.hParams = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(int32_t));
  const frame::ParamWord frames(record.hParams);
  if (frames.get()) *frames.get() = g_frames;
  return 0;
}

int32_t RenderFrame(int32_t n, EffectRecord& record, VEffGetFrameProc getFrame,
                    TestAbortProc testAbort, ProgressIndicateProc progressIndicate) {
  if (n == 0) return 1;
  const int32_t frame = WordInt(record.frame);
  if (progressIndicate)
    progressIndicate(frame,
                     static_cast<int32_t>(static_cast<uint32_t>(WordInt(record.frameCount)) - 1u));
  if (testAbort) testAbort();
  // In 64 bits: a block holding -1 must not overflow at the lowest frame number.
  if (getFrame && int64_t{frame} / n != 0)
    getFrame(static_cast<int32_t>(int64_t{frame} % n), 0, frame::Pixels(record),
             frame::Columns(record), frame::Rows(record), WordInt(record.frameContext));
  frame::SetAlphaKept(record);
  return 1;
}

// A block that cannot be locked renders with a new instance's N.
int32_t Render(int32_t, EffectRecord& record, const frame::Callbacks& callbacks) {
  const frame::ParamWord frames(record.hParams);
  const int32_t n = frames.get() ? *frames.get() : kNewInstanceFrames;
  RenderFrame(n, record, callbacks.getFrame, callbacks.testAbort, callbacks.progressIndicate);
  return 0;
}

constexpr frame::Plugin kPlugin = {
    .aboutTitle = "Looping.",
    .aboutCaption = "Looping",
    .effectKind = EFFECT_KIND_VIDEO_EFFECT,
    .outputMode = OUTPUT_IN_PLACE,
    .effects = kEffects,
    .render = Render,
    .setParams = SetParams,
    .bindsGetFrame = true,
};

}  // namespace

ZEMLO_PLUGIN(kPlugin)
