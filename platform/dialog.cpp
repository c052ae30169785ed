// Modal dialogs without a screen: the controls and their state live here, the procedure gets the
// messages Windows would send, and the host's driver stands in for the user.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform.h"

namespace {

// item points into the template and is only read; text and check are the copies that change while
// the dialog is open.
struct Control {
  const PlatformDialogControl* item;
  std::string text;
  UINT check = BST_UNCHECKED;
};

// EndDialog only fills in ended and result. The object stays findable until DialogBoxParamA erases
// it, so a procedure can still read its controls after ending the dialog.
struct Dialog {
  const PlatformDialogTemplate* layout;
  DLGPROC proc;
  std::vector<Control> controls;
  bool ended = false;
  INT_PTR result = 0;
};

// Handles are never reused, so a stale one finds nothing. The lock is never held while a
// procedure or the driver runs: they call back in.
struct Dialogs {
  // Guards the members of this struct, not the contents of a Dialog, which are read and changed
  // without it.
  std::mutex mutex;
  uintptr_t nextHandle = 0x10000;
  std::map<HWND, std::unique_ptr<Dialog>> open;
  PlatformDialogDriver driver = nullptr;
  void* driverContext = nullptr;
  HWND focus = nullptr;
};

// Never destroyed, like the rest of the platform's state: a host may exit from inside a dialog.
Dialogs& dialogs() {
  static Dialogs& d = *new Dialogs;
  return d;
}

// The pointer outlives the lock and is good until DialogBoxParamA erases the handle. Other dialogs
// opening or closing do not move it, since the map holds unique_ptrs.
Dialog* Find(HWND handle) {
  Dialogs& d = dialogs();
  std::lock_guard lock(d.mutex);
  auto it = d.open.find(handle);
  return it == d.open.end() ? nullptr : it->second.get();
}

// The first control with the id wins, so later ones sharing it cannot be reached. The pointer
// holds while the dialog is open, because the list does not grow after creation.
Control* FindControl(HWND handle, int id) {
  Dialog* dialog = Find(handle);
  if (!dialog) return nullptr;
  for (Control& control : dialog->controls)
    if (control.item->id == id) return &control;
  return nullptr;
}

bool IsClass(const Control& control, const char* name) {
  return control.item->className && strcasecmp(control.item->className, name) == 0;
}

// Calls the procedure directly and returns its answer; an unknown handle or a null procedure gives
// 0.
INT_PTR Send(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  Dialog* dialog = Find(handle);
  if (!dialog || !dialog->proc) return 0;
  return dialog->proc(handle, message, wParam, lParam);
}

// Windows' reading of a number: blanks, an optional '-' when signed, digits to the end.
bool ReadInt(const char* text, bool isSigned, UINT* value) {
  while (*text == ' ' || *text == '\t') ++text;
  // When unsigned, a '-' is left in place and fails the digit test below, so "-5" is refused.
  const bool negative = isSigned && *text == '-';
  if (negative) ++text;
  if (*text == '\0') return false;
  uint64_t magnitude = 0;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
    magnitude = magnitude * 10 + static_cast<uint64_t>(*text - '0');
    // Checking after each digit keeps the magnitude within 32 bits before the next multiplication,
    // so a long run of digits cannot overflow the 64-bit sum.
    if (magnitude > 0xFFFFFFFFu) return false;
  }
  // The negative range reaches one further: "-2147483648" passes and "2147483648" does not. A
  // negative value is returned in two's complement, "-5" as 0xFFFFFFFB.
  if (isSigned && magnitude > (negative ? 0x80000000u : 0x7FFFFFFFu)) return false;
  *value = static_cast<UINT>(negative ? 0u - magnitude : magnitude);
  return true;
}

}  // namespace

extern "C" {

// Runs the whole dialog before returning. The result is -1 if the template or the driver is
// lacking, and 0 if the procedure never calls EndDialog.
INT_PTR DialogBoxParamA(HINSTANCE module, LPCSTR name, HWND, DLGPROC proc, LPARAM param) {
  HRSRC resource = FindResourceA(module, name, RT_DIALOG);
  if (!resource || SizeofResource(module, resource) < sizeof(PlatformDialogTemplate)) return -1;
  Dialogs& d = dialogs();
  PlatformDialogDriver driver;
  void* context;
  HWND handle;
  {
    std::lock_guard lock(d.mutex);
    // Driver and context are copied together under the lock, so replacing them during this dialog
    // affects only later ones.
    driver = d.driver;
    context = d.driverContext;
    if (!driver) return -1;
    auto dialog = std::make_unique<Dialog>();
    dialog->layout = static_cast<const PlatformDialogTemplate*>(resource->data);
    dialog->proc = proc;
    for (int32_t i = 0; i < dialog->layout->controlCount; ++i) {
      const PlatformDialogControl& item = dialog->layout->controls[i];
      dialog->controls.push_back({&item, item.text ? item.text : ""});
    }
    // Stepping before use makes the first handle 0x10010 and the next 0x10020.
    d.nextHandle += 16;
    handle = reinterpret_cast<HWND>(d.nextHandle);
    // The dialog must be registered before WM_INITDIALOG, because the procedure sets up its
    // controls through the handle.
    d.open.emplace(handle, std::move(dialog));
  }
  Dialog* dialog = Find(handle);
  Send(handle, WM_INITDIALOG, 0, param);
  // The procedure may already have ended the dialog during WM_INITDIALOG; then there is nothing to
  // drive.
  if (!dialog->ended) driver(handle, context);
  // A driver that returns with the dialog still open counts as a user cancelling it.
  if (!dialog->ended) Send(handle, WM_COMMAND, IDCANCEL, 0);
  // Read before the erase below, which destroys the Dialog.
  const INT_PTR result = dialog->ended ? dialog->result : 0;
  std::lock_guard lock(d.mutex);
  if (d.focus == handle) d.focus = nullptr;
  d.open.erase(handle);
  return result;
}

// Only marks the dialog, so the procedure runs on after this call. If it is called twice, the last
// result counts.
BOOL EndDialog(HWND handle, INT_PTR result) {
  Dialog* dialog = Find(handle);
  if (!dialog) return 0;
  dialog->ended = true;
  dialog->result = result;
  return 1;
}

// Stores the state without telling the procedure; only PlatformDialogClick sends a command.
BOOL CheckDlgButton(HWND handle, int id, UINT check) {
  Control* control = FindControl(handle, id);
  if (!control || !IsClass(*control, "button")) return 0;
  control->check = check;
  return 1;
}

UINT IsDlgButtonChecked(HWND handle, int id) {
  Control* control = FindControl(handle, id);
  return control ? control->check : 0;
}

BOOL SetDlgItemTextA(HWND handle, int id, LPCSTR text) {
  Control* control = FindControl(handle, id);
  if (!control) return 0;
  control->text = text ? text : "";
  return 1;
}

UINT GetDlgItemTextA(HWND handle, int id, LPSTR buffer, int bufferSize) {
  Control* control = FindControl(handle, id);
  if (!control || !buffer || bufferSize <= 0) return 0;
  // One byte is kept for the NUL: "12345" into a buffer of 4 gives "123" and returns 3. The size
  // check above keeps bufferSize - 1 from wrapping when cast.
  const size_t length = std::min(control->text.size(), static_cast<size_t>(bufferSize - 1));
  std::memcpy(buffer, control->text.data(), length);
  buffer[length] = '\0';
  return static_cast<UINT>(length);
}

BOOL SetDlgItemInt(HWND handle, int id, UINT value, BOOL isSigned) {
  char text[16];
  if (isSigned)
    std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<int32_t>(value)));
  else
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
  return SetDlgItemTextA(handle, id, text);
}

// A return of 0 is ambiguous, so translated tells the number 0 from a missing control or
// unreadable text. It is cleared first to cover every failure.
UINT GetDlgItemInt(HWND handle, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = 0;
  Control* control = FindControl(handle, id);
  UINT value = 0;
  if (!control || !ReadInt(control->text.c_str(), isSigned != 0, &value)) return 0;
  if (translated) *translated = 1;
  return value;
}

HWND SetFocus(HWND window) {
  // Find takes the same mutex, which is not recursive, so this check has to come before the lock.
  if (!Find(window)) return nullptr;
  Dialogs& d = dialogs();
  std::lock_guard lock(d.mutex);
  HWND previous = d.focus;
  d.focus = window;
  return previous;
}

INT_PTR SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Send(window, message, wParam, lParam);
}

// A null driver makes later DialogBoxParamA calls return -1.
void PlatformSetDialogDriver(PlatformDialogDriver driver, void* context) {
  Dialogs& d = dialogs();
  std::lock_guard lock(d.mutex);
  d.driver = driver;
  d.driverContext = context;
}

const PlatformDialogTemplate* PlatformDialogTemplateOf(HWND handle) {
  Dialog* dialog = Find(handle);
  return dialog ? dialog->layout : nullptr;
}

INT_PTR PlatformDialogClick(HWND handle, int id) {
  Dialog* dialog = Find(handle);
  Control* control = FindControl(handle, id);
  if (!dialog || dialog->ended || !control || !IsClass(*control, "button")) return 0;
  // The box flips before the message goes out, so the procedure reads the new state from
  // IsDlgButtonChecked. Other button types keep theirs.
  if ((control->item->style & BS_TYPEMASK) == BS_AUTOCHECKBOX)
    control->check = control->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
  // WM_COMMAND carries the control id in the low 16 bits and the notification code above them.
  const UINT command = (static_cast<UINT>(id) & 0xFFFFu) | (BN_CLICKED << 16);
  return Send(handle, WM_COMMAND, command, 0);
}

// Turns false as soon as EndDialog is called, before the handle is erased, so a driver can test it
// between steps.
BOOL PlatformDialogIsOpen(HWND handle) {
  Dialog* dialog = Find(handle);
  return dialog && !dialog->ended;
}

HWND PlatformFocus(void) {
  Dialogs& d = dialogs();
  std::lock_guard lock(d.mutex);
  return d.focus;
}

}  // extern "C"
