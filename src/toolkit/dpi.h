// DPI in one place: every pixel constant of the windows is at 96 DPI and goes through the scale of
// the monitor its window is on.
#pragma once

#include "toolkit/layout.h"
#include "toolkit/win32.h"

namespace toolkit {

// The DPI a window is shown at (the process is per-monitor aware through its manifest); the
// system's DPI for no window. An override, for tests, fakes one DPI for every window.
int dpi_for(HWND hwnd);
void set_dpi_override(int dpi);  // 0 ends it

inline layout::Scale scale_for(HWND hwnd) {
    return {dpi_for(hwnd)};
}

// The work area (the screen less the taskbar) of the monitor a window is on. An override, for
// tests, fakes one work area for every window; an empty rectangle ends it.
RECT work_area_for(HWND hwnd);
void set_work_area_override(const RECT& work);

// The outer size of a window whose client area is width × height at `dpi`.
SIZE outer_size(int width, int height, DWORD style, DWORD ex_style, int dpi);

// The width of a vertical scroll bar at `dpi`.
int scroll_bar_width(int dpi);

// Per-monitor awareness for a process started without our manifest (tests, for instance).
void make_dpi_aware();

}  // namespace toolkit
