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


// ---------------------------------------------------------------------------------------------
// Text drawing, regional settings and the clock (text.cpp, format.cpp, profile.cpp).
// Text is drawn with FreeType into 1-bit bitmaps as on a monochrome device: no anti-aliasing, 1
// bits white, scanlines top first and padded to 16-bit words. Faces come from fontconfig by name,
// weight and slant; text bytes are the Windows ANSI code page (1252).

typedef int32_t LONG;
typedef int32_t INT;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef char CHAR;
typedef DWORD COLORREF;  // 0x00BBGGRR
typedef void* HGDIOBJ;
typedef struct PlatformBitmap* HBITMAP;
typedef struct PlatformFont* HFONT;
typedef struct PlatformBrush* HBRUSH;
typedef struct PlatformDC* HDC;

typedef struct tagRECT {
  LONG left, top, right, bottom;
} RECT;

typedef struct tagSIZE {
  LONG cx, cy;
} SIZE;

#define LF_FACESIZE 32
typedef struct tagLOGFONTA {
  LONG lfHeight;  // < 0: character height in pixels; > 0: cell height; 0: a default
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;  // 0 or FW_NORMAL, FW_BOLD, ...
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA;

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  void* bmBits;
} BITMAP;

#define FW_NORMAL 400
#define FW_BOLD 700
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4
#define CLR_INVALID 0xFFFFFFFFu

#define DT_LEFT 0x0000u
#define DT_CENTER 0x0001u
#define DT_RIGHT 0x0002u
#define DT_NOCLIP 0x0100u
#define DT_CALCRECT 0x0400u
#define DT_NOPREFIX 0x0800u

// Only 1-plane, 1-bit bitmaps are made; a width or height of 0 gives a 1 x 1 bitmap.
PLATFORM_API HBITMAP CreateBitmap(INT width, INT height, UINT planes, UINT bitsPerPixel,
                                  const void* bits);
PLATFORM_API HDC CreateCompatibleDC(HDC dc);  // a memory context with a 1 x 1 bitmap selected
PLATFORM_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);  // bitmaps and fonts; the previous one
PLATFORM_API HFONT CreateFontIndirectA(const LOGFONTA* font);
PLATFORM_API BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, INT count, SIZE* size);
PLATFORM_API BOOL SetRect(RECT* rect, INT left, INT top, INT right, INT bottom);
PLATFORM_API INT FillRect(HDC dc, const RECT* rect, HBRUSH brush);
PLATFORM_API HGDIOBJ GetStockObject(INT which);  // WHITE_BRUSH, BLACK_BRUSH
PLATFORM_API COLORREF SetTextColor(HDC dc, COLORREF colour);
// Lines break at "\r\n", "\n" and "\r" only; mnemonic prefixes are never processed.
PLATFORM_API INT DrawTextA(HDC dc, LPCSTR text, INT count, RECT* rect, UINT format);
PLATFORM_API INT GetObjectA(HGDIOBJ object, INT bytes, void* buffer);  // BITMAP or LOGFONTA
PLATFORM_API LONG GetBitmapBits(HBITMAP bitmap, LONG bytes, void* bits);
PLATFORM_API BOOL DeleteObject(HGDIOBJ object);
PLATFORM_API BOOL DeleteDC(HDC dc);

PLATFORM_API INT lstrlenA(LPCSTR text);  // 0 for null
// %c %d %i %u %x %X %s with the flags '-' '0' '#', a width, a precision and 'l' or 'h' (a long
// is 32 bits, as on Windows); at most 1024 bytes with the NUL.
PLATFORM_API INT wsprintfA(LPSTR out, LPCSTR format, ...);

// The user's settings from an INI file: $ZEMLO_PROFILE, else $XDG_CONFIG_HOME/zemlo/win.ini
// (~/.config when unset). Sections and keys match whatever their case.
PLATFORM_API UINT GetProfileIntA(LPCSTR section, LPCSTR key, INT fallback);
PLATFORM_API DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR out,
                                     DWORD size);

// The calendar time in seconds since 1970 (UTC), from the C library unless the clock is fixed.
PLATFORM_API int64_t PlatformCurrentTime(void);

// Test controls.
PLATFORM_API void PlatformFixClock(BOOL fixed, int64_t seconds);
PLATFORM_API void PlatformFailGdiObjects(uint32_t skip, uint32_t count);  // bitmaps, DCs, fonts
PLATFORM_API size_t PlatformLiveGdiObjects(void);  // made and not yet deleted, stock ones aside

#ifdef __cplusplus
}
#endif
