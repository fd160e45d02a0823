/*
 * Pumps the UI thread's messages and feeds it work from other threads: post() boxes a function on
 * the heap and sends its pointer to a message-only window, whose procedure runs and frees it.
 * run() and wait_until() share one dispatch step, so Tab and the arrows work the same in the outer
 * loop and in a nested one. init() has to come first, since post() drops its task while there is
 * no queue window. Grab works beside the loops, by disabling windows.
 */
#include "toolkit/event_loop.h"

#include <objbase.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "toolkit/text.h"
#include "toolkit/widget.h"

namespace toolkit {

namespace {

constexpr UINT WM_TASK = WM_APP + 1;
std::atomic<HWND> queue_window{nullptr};

LRESULT CALLBACK queue_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_TASK) {
        // Takes back the ownership that post() gave up to the message, so the function is freed
        // once it has run.
        std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lp));
        guarded(*task);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// As Windows' dialog manager does, and Wine's does not: Tab, the arrows and Alt show the window's
// focus cues from then on.
void reveal_focus_cues(HWND root, const MSG& msg) {
    WORD flags = 0;
    if (msg.message == WM_KEYDOWN &&
        (msg.wParam == VK_TAB || (msg.wParam >= VK_LEFT && msg.wParam <= VK_DOWN)))
        flags = UISF_HIDEFOCUS;
    if (msg.message == WM_SYSKEYDOWN && msg.wParam == VK_MENU) flags = UISF_HIDEFOCUS | UISF_HIDEACCEL;
    // The flags name what is hidden, so clearing them is what shows the cues.
    if (flags) SendMessageW(root, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, flags), 0);
}

bool translate_and_dispatch(MSG& msg) {
    // Tab and the arrow keys move between a window's controls.
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (root && Widget::from(root)) {
        reveal_focus_cues(root, msg);
        // A message handled here has already been translated and dispatched; passing it on would
        // deliver it twice.
        if (IsDialogMessageW(root, &msg)) return true;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return true;
}

}  // namespace

void init() {
    if (queue_window) return;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSW cls{};
    cls.lpfnWndProc = queue_proc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"BrisvaleTaskQueue";
    RegisterClassW(&cls);
    queue_window = CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   cls.hInstance, nullptr);
}

void post(std::function<void()> task) {
    HWND target = queue_window.load();
    if (!target) return;
    auto* boxed = new std::function<void()>(std::move(task));
    // A message that was not queued never reaches queue_proc, so the box is still this function's
    // to free.
    if (!PostMessageW(target, WM_TASK, 0, reinterpret_cast<LPARAM>(boxed))) delete boxed;
}

int run() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) translate_and_dispatch(msg);
    return static_cast<int>(msg.wParam);
}

void quit(int code) {
    PostQuitMessage(code);
}

void paint_now(HWND window) {
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void fatal_error(const std::string& what) {
    const std::string text = what + "\n\nThe program has to close.";
    std::fputs((text + "\n").c_str(), stderr);
    std::fflush(stderr);
    MessageBoxW(nullptr, widen(text).c_str(), L"Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    ExitProcess(1);
}

bool wait_until(const std::function<bool()>& done) {
    MSG msg;
    while (!done()) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // GetMessageW has taken the quit message off the queue, so it is posted again with its
            // code for the outer loop to end on; a failed call (-1) quits with 1.
            PostQuitMessage(got == 0 ? static_cast<int>(msg.wParam) : 1);
            return false;
        }
        translate_and_dispatch(msg);
    }
    return true;
}

Grab::Grab(HWND holder) {
    struct Search {
        HWND holder;
        std::vector<HWND>* found;
    } search{holder, &disabled_};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            // Windows that are already disabled stay off the list, so that the end of a nested
            // grab does not enable what an outer one still holds.
            if (hwnd != s->holder && IsWindowEnabled(hwnd) && IsWindowVisible(hwnd) && Widget::from(hwnd))
                s->found->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    for (HWND hwnd : disabled_) EnableWindow(hwnd, FALSE);
}

Grab::~Grab() {
    for (HWND hwnd : disabled_)
        if (IsWindow(hwnd)) EnableWindow(hwnd, TRUE);
}

}  // namespace toolkit
