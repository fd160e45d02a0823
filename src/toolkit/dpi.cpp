/*
 * Answers questions about DPI and window metrics with what the running Windows offers. The newer
 * functions are looked up in user32.dll by name, so the program still starts where they are
 * missing, and the system-wide calls then take their place. The two overrides are plain globals
 * read on each call: setting one changes later answers but moves or resizes no window.
 */
#include "toolkit/dpi.h"

namespace toolkit {

namespace {

int override_dpi = 0;
RECT override_work{};

RECT work_of(HMONITOR monitor) {
    if (!IsRectEmpty(&override_work)) return override_work;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(monitor, &info);
    return info.rcWork;
}

template <class Fn>
Fn user32_function(const char* name) {
    return reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

}  // namespace

void set_dpi_override(int dpi) {
    override_dpi = dpi;
}

int dpi_for(HWND hwnd) {
    if (override_dpi > 0) return override_dpi;
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto get_dpi_for_window = user32_function<GetDpiForWindowFn>("GetDpiForWindow");
    // GetDpiForWindow gives 0 for an invalid handle, so that case, a null window and an older
    // Windows all go on to the screen's DPI.
    if (hwnd && get_dpi_for_window) {
        if (const UINT dpi = get_dpi_for_window(hwnd)) return static_cast<int>(dpi);
    }
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

RECT work_area_for(HWND hwnd) {
    return work_of(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
}

void set_work_area_override(const RECT& work) {
    override_work = work;
}

SIZE outer_size(int width, int height, DWORD style, DWORD ex_style, int dpi) {
    RECT r{0, 0, width, height};
    using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjust_for_dpi = user32_function<AdjustForDpiFn>("AdjustWindowRectExForDpi");
    if (!adjust_for_dpi || !adjust_for_dpi(&r, style, FALSE, ex_style, static_cast<UINT>(dpi)))
        AdjustWindowRectEx(&r, style, FALSE, ex_style);
    // The adjusted rectangle starts left of and above the origin: a client 400 wide with borders
    // of 8 runs from -8 to 408, so the outer width is the difference, 416.
    return {r.right - r.left, r.bottom - r.top};
}

int scroll_bar_width(int dpi) {
    // Windows 10 1607 and later know it per DPI.
    using ForDpiFn = int(WINAPI*)(int, UINT);
    static const auto for_dpi = user32_function<ForDpiFn>("GetSystemMetricsForDpi");
    return for_dpi ? for_dpi(SM_CXVSCROLL, static_cast<UINT>(dpi)) : GetSystemMetrics(SM_CXVSCROLL);
}

void make_dpi_aware() {
    using SetContextFn = BOOL(WINAPI*)(HANDLE);
    if (const auto set_context = user32_function<SetContextFn>("SetProcessDpiAwarenessContext")) {
        // This fails once the awareness has been set, by a manifest for example; it has to come
        // before the first window is made.
        if (set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
    }
    SetProcessDPIAware();
}

}  // namespace toolkit
