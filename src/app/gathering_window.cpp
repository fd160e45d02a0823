#include "app/gathering_window.h"

#include <windows.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/first_window.h"
#include "app/gathering.h"
#include "platform/os.h"
#include "toolkit/event_loop.h"
#include "ui/folder_icon_app.h"

namespace app {

namespace {

// WM_COPYDATA's dwData for a folder handed over: anything sent under another is not ours.
constexpr ULONG_PTR GATHER_TAG = 0x42725667;
constexpr wchar_t GATHER_CLASS[] = L"BrisvaleGathering";
constexpr wchar_t GATHER_LOCK[] = L"Local\\Brisvale-gather";
// The lock is held for a look-up, or while the first program opens its window: well under this.
constexpr DWORD LOCK_WAIT_MS = 10000;
// A gathering window answers once its program serves its messages, which a program that is still
// opening its window does not yet.
constexpr UINT ANSWER_MS = 10000;
constexpr UINT_PTR CLOSE_TIMER = 1;
// Folders that come in a burst are shown together, as the tool's status line reads every folder
// it shows.
constexpr UINT_PTR SHOW_TIMER = 2;
constexpr UINT SHOW_MS = 50;

// One program at a time looks for a gathering window or becomes one.
class GatherLock {
public:
    GatherLock() : mutex_(CreateMutexW(nullptr, FALSE, GATHER_LOCK)) {
        if (!mutex_) return;
        const DWORD waited = WaitForSingleObject(mutex_, LOCK_WAIT_MS);
        // Left by a program that ended holding it: ours all the same.
        held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
    ~GatherLock() {
        if (held_) ReleaseMutex(mutex_);
        if (mutex_) CloseHandle(mutex_);
    }
    GatherLock(const GatherLock&) = delete;
    GatherLock& operator=(const GatherLock&) = delete;
    bool held() const { return held_; }

private:
    HANDLE mutex_;
    bool held_ = false;
};

// The hidden window's state: what it gathered, into which tool window.
struct Gatherer {
    FolderGathering gathering;
    ui::FolderIconApp* tool;
    toolkit::Watch tool_alive;
    std::vector<std::string> unshown;  // taken, not yet in the tool window
};

Gatherer* gatherer_of(HWND hwnd) {
    return reinterpret_cast<Gatherer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void show_taken(HWND hwnd, Gatherer& gatherer) {
    KillTimer(hwnd, SHOW_TIMER);
    if (!gatherer.unshown.empty() && gatherer.tool_alive.alive())
        gatherer.tool->add_folders(gatherer.unshown);
    gatherer.unshown.clear();
}

// Once the gathering is over the window goes, so that a later right-click opens a window of its
// own without asking this one.
void close_when_over(HWND hwnd, Gatherer& gatherer) {
    const double left = gatherer.gathering.closes_at() - os::now();
    if (left <= 0 || !gatherer.tool_alive.alive()) {
        show_taken(hwnd, gatherer);
        DestroyWindow(hwnd);
        return;
    }
    SetTimer(hwnd, CLOSE_TIMER, static_cast<UINT>(std::ceil(left * 1000)), nullptr);
}

// TRUE when the folder was taken (added, or shown already).
LRESULT take(HWND hwnd, Gatherer& gatherer, const COPYDATASTRUCT& data) {
    // A window in a job or asking a question is not to change its folders under it.
    if (data.dwData != GATHER_TAG || !gatherer.tool_alive.alive() || gatherer.tool->busy()) return FALSE;
    if (data.cbData && !data.lpData) return FALSE;
    const std::string_view payload(static_cast<const char*>(data.lpData), data.cbData);
    switch (gatherer.gathering.take(payload, os::now())) {
        case FolderGathering::Taken::added:
            gatherer.unshown.push_back(gatherer.gathering.folders().back());
            if (gatherer.unshown.size() == 1) SetTimer(hwnd, SHOW_TIMER, SHOW_MS, nullptr);
            [[fallthrough]];
        case FolderGathering::Taken::already_there:
            // The sender let this program take the foreground.
            SetForegroundWindow(gatherer.tool->hwnd());
            close_when_over(hwnd, gatherer);
            return TRUE;
        case FolderGathering::Taken::too_late:
        case FolderGathering::Taken::not_a_folder:
            break;
    }
    return FALSE;
}

LRESULT CALLBACK gatherer_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Gatherer* gatherer = gatherer_of(hwnd);
    if (gatherer) {
        switch (msg) {
            case WM_COPYDATA:
                return toolkit::guarded(
                    [&] { return take(hwnd, *gatherer, *reinterpret_cast<const COPYDATASTRUCT*>(lp)); });
            case WM_TIMER:
                toolkit::guarded([&] {
                    if (wp == SHOW_TIMER) show_taken(hwnd, *gatherer);
                    if (wp == CLOSE_TIMER) close_when_over(hwnd, *gatherer);
                });
                return 0;
            case WM_NCDESTROY:
                SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
                delete gatherer;
                break;
            default:
                break;
        }
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The folder tool gathers from now on.
void gather_into(ui::FolderIconApp* tool, const std::string& folder) {
    static const ATOM registered = [] {
        WNDCLASSW cls{};
        cls.lpfnWndProc = gatherer_proc;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = GATHER_CLASS;
        return RegisterClassW(&cls);
    }();
    if (!registered) return;
    HWND hwnd = CreateWindowExW(0, GATHER_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) return;  // the window works alone, as the programs did before they gathered
    auto* gatherer = new Gatherer{FolderGathering(folder, os::now()), tool, tool->watch()};
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(gatherer));
    close_when_over(hwnd, *gatherer);
}

// Whether the gathering window of another brisvale.exe of the session took the folder.
bool handed_over(const std::string& folder) {
    std::string payload = encode_gathered_folder(folder);
    COPYDATASTRUCT data{GATHER_TAG, static_cast<DWORD>(payload.size()), payload.data()};
    for (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, GATHER_CLASS, nullptr); window;
         window = FindWindowExW(HWND_MESSAGE, window, GATHER_CLASS, nullptr)) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId()) continue;
        // Explorer let this program come to the front: the window that shows the folder comes instead.
        AllowSetForegroundWindow(process);
        DWORD_PTR taken = FALSE;
        if (SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                                ANSWER_MS, &taken) &&
            taken == TRUE)
            return true;
    }
    return false;
}

}  // namespace

toolkit::Window* open_or_hand_over(const ProgramOptions& given) {
    const ProgramOptions options = resolve_folder_target(given);
    // What Explorer's entry on folders gives: a folder alone.
    if (options.target != ProgramOptions::Target::folder || options.picture)
        return open_first_window(options);
    const GatherLock lock;
    // A lock held too long by another program: this one opens its own window and gathers none.
    if (!lock.held()) return open_first_window(options);
    // A folder that is not there is taken by no window, and this program says so.
    if (handed_over(options.folder)) return nullptr;
    auto* tool = static_cast<ui::FolderIconApp*>(open_first_window(options));
    gather_into(tool, options.folder);
    return tool;
}

}  // namespace app
