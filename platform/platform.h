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
// Text drawing, regional settings and the clock (text.cpp, format.cpp, profile.cpp).
// Text is drawn with FreeType into 1-bit bitmaps as on a monochrome device: no anti-aliasing, 1
// bits white, scanlines top first and padded to 16-bit words. Faces come from fontconfig by name,
// weight and slant; text bytes are the Windows ANSI code page (1252).

typedef int32_t LONG;
typedef int32_t INT;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef char CHAR;
typedef char* LPSTR;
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
