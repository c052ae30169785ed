// invert: inverts any chosen set of the four channels. The choice is no keyframed parameter: it
// lives in a 4-byte block of the plug-in's own behind hParams, set in its own SETPARAMS dialog.

#include "frame/plugin.h"

namespace {

constexpr frame::EffectText kEffects[] = {
    {"Invert", "This video effect allows you to invert any color channel(s) in the image.",
     "_1PICON1"},
};

// InvertParams: one flags word.
constexpr int32_t INVERT_RED = 0x1;
constexpr int32_t INVERT_GREEN = 0x2;
constexpr int32_t INVERT_BLUE = 0x4;
constexpr int32_t INVERT_ALPHA = 0x8;
constexpr int32_t kNewInstanceFlags = INVERT_RED | INVERT_GREEN | INVERT_BLUE;

constexpr int kRedBox = 1010, kGreenBox = 1011, kBlueBox = 1012, kAlphaBox = 1013;

constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;
constexpr uint32_t kCheckBox = kChild | BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr PlatformDialogControl kControls[] = {
    {kRedBox, "button", "Red Channel", 5, 18, 64, 10, kCheckBox},
    {kGreenBox, "button", "Green Channel", 5, 35, 64, 10, kCheckBox},
    {kBlueBox, "button", "Blue Channel", 5, 52, 64, 10, kCheckBox},
    {kAlphaBox, "button", "Alpha Channel", 5, 69, 64, 10, kCheckBox},
    {IDOK, "button", "OK", 85, 18, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDCANCEL, "button", "Cancel", 85, 35, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {-1, "static", frame::kNoticeText, 17, 4, 117, 10, kChild | SS_RIGHT | WS_GROUP},
};

// The dialog state while it runs: each 0 or its channel's bit.
int32_t g_red = 0, g_green = 0, g_blue = 0, g_alpha = 0;

}  // namespace

extern constexpr PlatformDialogTemplate SETPARAMS_DIALOG =
    frame::SetParamsTemplate("INVERT", 0, 0, 141, 87, kControls);

extern "C" __attribute__((visibility("default"))) INT_PTR SetParamsDlgProc(HWND dialog,
                                                                           UINT message,
                                                                           WPARAM wParam, LPARAM) {
  const auto checked = [dialog](int box) { return IsDlgButtonChecked(dialog, box) == BST_CHECKED; };
  const auto check = [dialog](int box, int32_t state) {
    CheckDlgButton(dialog, box, state ? BST_CHECKED : BST_UNCHECKED);
  };
  if (message == WM_INITDIALOG) {
    check(kRedBox, g_red);
    check(kGreenBox, g_green);
    check(kBlueBox, g_blue);
    check(kAlphaBox, g_alpha);
    return 0;
  }
  if (message != WM_COMMAND) return 0;
  if (wParam == IDOK) {
    g_red = checked(kRedBox) ? INVERT_RED : 0;
    g_green = checked(kGreenBox) ? INVERT_GREEN : 0;
    g_blue = checked(kBlueBox) ? INVERT_BLUE : 0;
    g_alpha = checked(kAlphaBox) ? INVERT_ALPHA : 0;
    EndDialog(dialog, 1);
    return 1;
  }
  if (wParam == IDCANCEL) {
    EndDialog(dialog, 0);
    return 1;
  }
  return 0;
}

namespace {

// The flags word changes only when the user leaves with OK, and then loses every other bit.
INT_PTR ShowSetParams(int32_t* flags, const EffectRecord& record) {
  g_red = *flags & INVERT_RED;
  g_green = *flags & INVERT_GREEN;
  g_blue = *flags & INVERT_BLUE;
  g_alpha = *flags & INVERT_ALPHA;
  const INT_PTR result = DialogBoxParamA(frame::ModuleHandle(), "SetParams",
                                         WordPtr<void>(record.hwndOwner), SetParamsDlgProc, 0);
  if (result == 1) *flags = g_alpha | g_blue | g_green | g_red;
  return result;
}

// A new instance gets its block, holding 7; false, after the box, when there is no memory for it.
bool CreateBlock(EffectRecord& record, UINT allocFlags) {
  if (record.hParams) return true;
  const HGLOBAL block = GlobalAlloc(allocFlags, sizeof(int32_t));
  if (!block) {
    MessageBoxA(WordPtr<void>(record.hwndOwner), "Not enough RAM to Complete operation.",
                "Matte Plug-in", MB_OK | MB_ICONWARNING);
    return false;
  }
  record.hParams = block;
  const frame::ParamWord flags(block);
  if (flags.get()) *flags.get() = kNewInstanceFlags;
  return true;
}

// A block that cannot be locked is neither read nor replaced: no dialog.
int32_t SetParams(int32_t, EffectRecord& record) {
  if (!CreateBlock(record, GMEM_MOVEABLE | GMEM_ZEROINIT)) return 1;
  const frame::ParamWord flags(record.hParams);
  if (flags.get()) ShowSetParams(flags.get(), record);
  return 0;
}

int32_t RenderFrame(uint32_t* pixels, int32_t rows, int32_t columns, int32_t red, int32_t green,
                    int32_t blue, int32_t alpha, TestAbortProc testAbort,
                    ProgressIndicateProc progressIndicate) {
  // 255 - c is c with every bit flipped.
  const uint32_t mask = (alpha ? 0xFF000000u : 0) | (red ? 0x00FF0000u : 0) |
                        (green ? 0x0000FF00u : 0) | (blue ? 0x000000FFu : 0);
  return frame::ForEachRow(pixels, rows, columns, testAbort, progressIndicate,
                           [mask](uint32_t* row, int32_t count) {
    for (int32_t i = 0; i < count; ++i) row[i] ^= mask;
  });
}

// A block that cannot be locked renders with a new instance's channels.
int32_t Render(int32_t, EffectRecord& record) {
  if (!CreateBlock(record, GMEM_MOVEABLE)) return 1;
  const frame::ParamWord word(record.hParams);
  const int32_t flags = word.get() ? *word.get() : kNewInstanceFlags;
  const frame::CallbackModule module(WordPtr<const char>(record.hostDir));
  const auto progressIndicate = module.Get<ProgressIndicateProc>("ProgressIndicate");
  const auto testAbort = module.Get<TestAbortProc>("TestAbort");
  RenderFrame(frame::Pixels(record), frame::Rows(record), frame::Columns(record),
              flags & INVERT_RED, flags & INVERT_GREEN, flags & INVERT_BLUE, flags & INVERT_ALPHA,
              testAbort, progressIndicate);
  if (!(flags & INVERT_ALPHA)) frame::SetAlphaKept(record);
  return 0;
}

constexpr frame::Plugin kPlugin = {
    .aboutTitle = "Invert the color channels.",
    .aboutCaption = "Invert Effect",
    .effectKind = EFFECT_KIND_VIDEO_EFFECT,
    .outputMode = OUTPUT_IN_PLACE,
    .effects = kEffects,
    .setParams = SetParams,
    .renderCommand = Render,
};

}  // namespace

ZEMLO_PLUGIN(kPlugin)
