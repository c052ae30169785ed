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

#ifdef __cplusplus
}
#endif
