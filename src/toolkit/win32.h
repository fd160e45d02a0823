// windows.h as the widget layer wants it, and the few things the mingw-w64 headers lack.
#pragma once

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>

// Per-monitor DPI, Windows 10 1607 and later; loaded at run time so that the program still starts
// where they are missing.
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif
#ifndef DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
#define DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 ((HANDLE)-4)
#endif

// The dark title bar: DWMWA_USE_IMMERSIVE_DARK_MODE, and its number before Windows 10 20H1.
inline constexpr DWORD DWM_DARK_MODE_ATTRIBUTE = 20;
inline constexpr DWORD DWM_DARK_MODE_ATTRIBUTE_OLD = 19;
