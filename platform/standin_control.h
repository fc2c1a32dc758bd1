// Controls of the non-Windows stand-in, for the substitute host and tests:
// what Windows would show on screen is handed to these hooks instead.
#pragma once

#include "platform/windows_api.h"

#if !defined(_WIN32)
extern "C" {
// Receives every MessageBoxA and gives the button the user pressed.
using StandinMessageBoxHandler = int (*)(void* context, HWND owner, const char* text,
                                         const char* caption, UINT type);
TCPLATFORM_API void StandinSetMessageBoxHandler(StandinMessageBoxHandler handler, void* context);

// Result of the next MessageBeep calls (Windows reports failure with 0).
TCPLATFORM_API void StandinSetBeepResult(BOOL result);
// The sound types MessageBeep received, oldest first; returns how many were written.
TCPLATFORM_API int StandinBeepLog(UINT* types, int capacity);

// Number of GetProcAddress calls so far that asked for `name`.
TCPLATFORM_API int StandinProcLookups(const char* name);

// Visibility of a dialog control as ShowWindow left it: 1 shown, 0 hidden, -1 never touched.
TCPLATFORM_API int StandinControlVisibility(HWND dialog, int control);

TCPLATFORM_API void StandinReset();
}
#endif
