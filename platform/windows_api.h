// The few Windows calls the framework makes. On Windows these are the real
// kernel32/user32 functions; elsewhere a small shared library stands in for
// them so that the plug-in and the substitute host share one process-wide
// notion of loaded modules and message boxes.
#pragma once

#include "platform/abi.h"

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
#else
#include <cstdint>

using HMODULE = void*;
using HWND = void*;
using FARPROC = void (*)();
using UINT = unsigned int;
using BOOL = int;

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;

extern "C" {
// A module already present in the process under `name` (its soname), or null.
// Never loads anything and takes no reference, like the Windows call.
TCPLATFORM_API HMODULE GetModuleHandleA(const char* name);
TCPLATFORM_API FARPROC GetProcAddress(HMODULE module, const char* name);
// Shows nothing: hands the box to the handler installed by the process
// (the substitute host records it and answers), or answers IDOK.
TCPLATFORM_API int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);
TCPLATFORM_API BOOL MessageBeep(UINT type);
TCPLATFORM_API HWND GetDlgItem(HWND dialog, int control);
TCPLATFORM_API BOOL ShowWindow(HWND window, int command);
}
#endif
