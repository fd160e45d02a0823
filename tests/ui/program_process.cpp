/*
 * Runs the program as a separate process and looks at it from outside, through its windows, its
 * memory counters and its exit status. Windows are found by listing the visible top-level ones and
 * keeping those of the process id; their texts are fetched by messages with a time limit. The
 * waiting calls repeat that search until a window matches or time runs out. A Program keeps its
 * process and thread handles until its destructor, which also ends a process still running.
 */
#include "program_process.h"

#include <gtest/gtest.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "icon_images/image.h"
#include "toolkit/text.h"
#include "ui_test_support.h"

namespace ui_test {

std::string text_of(HWND window) {
    wchar_t text[2048];
    DWORD_PTR length = 0;
    // The message also reaches controls of another process, which GetWindowTextW does not read. A
    // hung window costs at most two seconds and gives an empty text, and text beyond 2047
    // characters is cut.
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                             &length))
        return "";
    return toolkit::narrow(std::wstring_view(text, length));
}

std::vector<HWND> windows_of_process(DWORD process) {
    struct Search {
        DWORD process;
        std::vector<HWND> found;
    } search{process, {}};
    // The callback can capture nothing, so the search travels through the parameter; it runs
    // before EnumWindows returns, while the local is alive. Returning TRUE keeps the listing
    // going.
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->process && IsWindowVisible(window)) s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

namespace {

std::string class_of(HWND window) {
    wchar_t cls[64];
    GetClassNameW(window, cls, 64);
    return toolkit::narrow(cls);
}

}  // namespace

std::vector<std::string> edit_texts(HWND window) {
    std::vector<HWND> edits;
    // Visits nested children too, so an edit field inside a panel is found.
    EnumChildWindows(
        window,
        [](HWND child, LPARAM param) -> BOOL {
            if (_stricmp(class_of(child).c_str(), "Edit") == 0)
                reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&edits));
    std::vector<std::string> texts;
    for (HWND edit : edits) texts.push_back(text_of(edit));
    return texts;
}

bool is_dialog(HWND window) {
    // The system's window class for dialogs, message boxes included.
    return class_of(window) == "#32770";
}

std::string box_message(HWND box) {
    std::string best;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (_stricmp(class_of(child).c_str(), "Static") != 0) continue;
        std::string text = text_of(child);
        // A box's icon can be a Static as well, with little or no text, so the longest text is
        // taken as the message.
        if (text.size() > best.size()) best = std::move(text);
    }
    return best;
}

void screenshot(std::initializer_list<HWND> windows, const std::string& name) {
    RECT r{};
    for (HWND window : windows) {
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        RECT outer;
        GetWindowRect(window, &outer);
        // UnionRect ignores an empty rectangle, so the first window sets the area and the others
        // extend it.
        UnionRect(&r, &r, &outer);
    }
    run_for(200);
    const int w = r.right - r.left, h = r.bottom - r.top;
    BITMAPINFO info{};
    // The negative height stores the top row first, matching the image's y.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB};
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    icon_images::Image image(w, h);
    const auto* bgra = static_cast<const std::uint8_t*>(bits);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Four bytes a pixel, blue first: in a picture 100 wide, (3, 2) starts at (200 + 3) *
            // 4 = 812.
            const std::uint8_t* p = bgra + (std::size_t(y) * w + x) * 4;
            image.at(x, y) = {p[2], p[1], p[0], 255};
        }
    // A bitmap still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    std::printf("screenshot: %s\n", save_png(image, name).c_str());
}

std::string ui_drive() {
    const char* drive = std::getenv("BRISVALE_UI_DRIVE");
    return drive ? drive : "R";
}

Program::Program(const std::string& arguments, bool suspended) {
    // Wine maps Z: to the root of the Unix file system, so /a/b.exe becomes Z:\a\b.exe.
    std::string exe = std::string("Z:") + BRISVALE_EXE;
    std::replace(exe.begin(), exe.end(), '/', '\\');
    std::wstring line = toolkit::widen("\"" + exe + "\" " + arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    started_ = std::chrono::steady_clock::now();
    // CreateProcessW may write into the command line, hence the modifiable buffer.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, suspended ? CREATE_SUSPENDED : 0,
                        nullptr, nullptr, &startup, &info))
        ADD_FAILURE() << "brisvale.exe did not start: error " << GetLastError();
    process_ = info.hProcess;
    thread_ = info.hThread;
    id_ = info.dwProcessId;
}

void Program::resume() {
    // Restarts the clock, so seconds() leaves out the time spent suspended.
    started_ = std::chrono::steady_clock::now();
    ResumeThread(thread_);
}

Program::~Program() {
    if (running()) TerminateProcess(process_, 9);
    // Termination is asynchronous; the wait lets the process be gone before its handles close.
    WaitForSingleObject(process_, 10000);
    CloseHandle(thread_);
    CloseHandle(process_);
}

HWND Program::wait_for(const std::function<bool(HWND)>& pick, int timeout_ms) {
    HWND found = nullptr;
    run_until(
        [&] {
            for (HWND w : windows())
                if (pick(w)) found = w;
            return found != nullptr;
        },
        timeout_ms);
    return found;
}

HWND Program::window_titled(const std::string& start, int timeout_ms) {
    // Dialogs are left out, so a box with the same title is not taken for the window.
    return wait_for([&](HWND w) { return !is_dialog(w) && text_of(w).starts_with(start); }, timeout_ms);
}

double Program::seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

std::size_t Program::peak_working_set() const {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(process_, &counters, sizeof counters);
    return counters.PeakWorkingSetSize;
}

bool Program::ended_well(int timeout_ms) const {
    DWORD status = 1;
    // The exit code counts only once the process has ended, so the wait comes first. A timeout of
    // 0 asks whether it has ended already.
    return WaitForSingleObject(process_, timeout_ms) == WAIT_OBJECT_0 &&
           GetExitCodeProcess(process_, &status) && status == 0;
}

}  // namespace ui_test
