// The system services the plug-ins and the host call on: movable memory by handle, modules,
// resources and the message box. One shared library per process (libplatform.so) holds the
// state, so a handle made by the host can be locked by a plug-in and the other way round.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PLATFORM_API __attribute__((visibility("default")))

typedef int32_t BOOL;
typedef uint32_t UINT;
typedef uint32_t DWORD;
typedef const char* LPCSTR;
typedef void* HWND;
typedef void* HMODULE;
typedef HMODULE HINSTANCE;
typedef uintptr_t HGLOBAL;  // opaque token, 0 = none; fills one machine word of a record
typedef struct PlatformResource const* HRSRC;
typedef void (*FARPROC)(void);

// Movable memory.
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u

PLATFORM_API HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
PLATFORM_API void* GlobalLock(HGLOBAL handle);    // null for a handle that is not live
PLATFORM_API BOOL GlobalUnlock(HGLOBAL handle);   // non-zero while the block stays locked
PLATFORM_API HGLOBAL GlobalFree(HGLOBAL handle);  // 0 on success, the handle when it is not live
PLATFORM_API size_t GlobalSize(HGLOBAL handle);   // 0 for a handle that is not live
PLATFORM_API HGLOBAL GlobalHandle(const void* memory);  // the block whose memory this is, or 0

// Modules.
PLATFORM_API HMODULE LoadLibraryA(LPCSTR path);
PLATFORM_API FARPROC GetProcAddress(HMODULE module, LPCSTR name);
PLATFORM_API BOOL FreeLibrary(HMODULE module);

// Resources: a module registers its table when it is loaded; names match whatever their case.
#define MAKEINTRESOURCEA(id) ((LPCSTR)(uintptr_t)(id))
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_DIALOG MAKEINTRESOURCEA(5)

struct PlatformResource {
  LPCSTR name;
  LPCSTR type;  // RT_BITMAP, RT_DIALOG or a name
  const void* data;
  DWORD size;
};

PLATFORM_API HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
PLATFORM_API HGLOBAL LoadResource(HMODULE module, HRSRC resource);
PLATFORM_API void* LockResource(HGLOBAL loaded);
PLATFORM_API BOOL FreeResource(HGLOBAL loaded);
PLATFORM_API DWORD SizeofResource(HMODULE module, HRSRC resource);

// Message box.
#define MB_OK 0x0000u
#define MB_ICONWARNING 0x0030u
#define IDOK 1

typedef int (*PlatformMessageBoxHandler)(HWND owner, LPCSTR text, LPCSTR caption, UINT style);

PLATFORM_API int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);

// Loader services, the stand-in for what the system does when it maps a module.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1

PLATFORM_API HMODULE PlatformModuleOf(const void* address);  // the module holding an address
PLATFORM_API void PlatformRegisterResources(HMODULE module, const struct PlatformResource* table,
                                            size_t count);
PLATFORM_API void PlatformUnregisterResources(HMODULE module);

// Host and test controls.
PLATFORM_API void PlatformSetMessageBoxHandler(PlatformMessageBoxHandler handler);  // null: stderr
PLATFORM_API void PlatformFailAllocations(uint32_t skip, uint32_t count);  // after skip, fail count
PLATFORM_API size_t PlatformLiveBlocks(void);  // memory blocks allocated and not yet freed
PLATFORM_API uint32_t PlatformLockCount(HGLOBAL handle);
PLATFORM_API size_t PlatformLoadedResources(void);  // resources loaded and not yet freed


// ---------------------------------------------------------------------------------------------
// Dialogs: modal dialogs built from RT_DIALOG resources, driven by whoever the host installs in
// place of a user (a script, a test). Window and style values are the Windows ones.

typedef intptr_t INT_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef char* LPSTR;
typedef INT_PTR (*DLGPROC)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#define WM_INITDIALOG 0x0110u
#define WM_COMMAND 0x0111u
#define IDCANCEL 2
#define BST_UNCHECKED 0u
#define BST_CHECKED 1u
#define BN_CLICKED 0u
#define EN_CHANGE 0x0300u

#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_SYSMENU 0x00080000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
#define DS_MODALFRAME 0x80u
#define DS_SETFONT 0x40u
#define BS_PUSHBUTTON 0x0u
#define BS_DEFPUSHBUTTON 0x1u
#define BS_AUTOCHECKBOX 0x3u
#define BS_TYPEMASK 0xFu
#define SS_LEFT 0x0u
#define SS_RIGHT 0x2u
#define ES_AUTOHSCROLL 0x80u

// A dialog resource is this record, as LockResource returns it. Positions and sizes in dialog
// units; styles are the full style words.
typedef struct PlatformDialogControl {
  int32_t id;
  const char* className;  // "button", "static", "edit"
  const char* text;
  int16_t x, y, cx, cy;
  uint32_t style;
} PlatformDialogControl;

typedef struct PlatformDialogTemplate {
  uint32_t style;
  const char* caption;
  int16_t x, y, cx, cy;
  int32_t pointSize;
  const char* faceName;
  int32_t controlCount;
  const PlatformDialogControl* controls;  // in tab order
} PlatformDialogTemplate;

// Runs the dialog named `name` (RT_DIALOG) of `module`: creates its controls (unchecked, with the
// template's texts), sends WM_INITDIALOG, then hands it to the driver. The result is EndDialog's
// value; -1 when there is no such template or no driver. A driver that returns with the dialog
// still open is followed by WM_COMMAND IDCANCEL, as the close box does, and if that does not end
// it, the dialog ends with 0.
PLATFORM_API INT_PTR DialogBoxParamA(HINSTANCE module, LPCSTR name, HWND owner, DLGPROC proc,
                                     LPARAM param);
PLATFORM_API BOOL EndDialog(HWND dialog, INT_PTR result);
PLATFORM_API BOOL CheckDlgButton(HWND dialog, int id, UINT check);
PLATFORM_API UINT IsDlgButtonChecked(HWND dialog, int id);
PLATFORM_API BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
PLATFORM_API UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int bufferSize);
PLATFORM_API BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// Blanks first, then '-' (only when isSigned) and decimal digits to the end of the text; anything
// else, no digits, or a value outside 32 bits: *translated = FALSE and 0.
PLATFORM_API UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
PLATFORM_API HWND SetFocus(HWND window);  // the window that had the focus
PLATFORM_API INT_PTR SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The user's part. The driver gets the open dialog and acts on it with the calls above and
// PlatformDialogClick; null: no dialog can be created.
typedef INT_PTR (*PlatformDialogDriver)(HWND dialog, void* context);
PLATFORM_API void PlatformSetDialogDriver(PlatformDialogDriver driver, void* context);
PLATFORM_API const PlatformDialogTemplate* PlatformDialogTemplateOf(HWND dialog);
// A click on control `id`: an auto check box toggles, then the procedure gets WM_COMMAND with
// wParam = id. Returns the procedure's answer; 0 for anything but a button, or a dialog that
// has ended.
PLATFORM_API INT_PTR PlatformDialogClick(HWND dialog, int id);
PLATFORM_API BOOL PlatformDialogIsOpen(HWND dialog);  // false once EndDialog was called
PLATFORM_API HWND PlatformFocus(void);                // the window SetFocus gave the focus
PLATFORM_API UINT PlatformAllocationFlags(HGLOBAL handle);  // GlobalAlloc's flags of a live block

#ifdef __cplusplus
}
#endif
