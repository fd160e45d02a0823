/*
 * Drives and inspects the program's windows from the test's own thread, which has to run an event
 * loop for posted messages and queued input to arrive. run_until supplies that loop. BoxWatcher
 * and UserScript hang on thread timers instead, so they keep working inside a message box's modal
 * loop; their callbacks reach their state through the file's pointers watching and running_script,
 * so one of each can be active at a time. Pixels reach a test through read_dc, either drawn afresh
 * by render or copied from the window by capture.
 */
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <shlobj.h>

#include "platform/codec.h"
#include "toolkit/event_loop.h"
#include "toolkit/text.h"
#include "ui/report_box.h"

namespace ui_test {

// The condition is evaluated repeatedly, and once more after the loop to give the result, so done
// must bear being called again. A condition that comes true just as the time runs out still counts
// as met.
bool run_until(const std::function<bool()>& done, int timeout_ms) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
    // A thread timer wakes the loop, so that the time limit holds with no other message about.
    const UINT_PTR timer = SetTimer(nullptr, 0, 10, nullptr);
    toolkit::wait_until([&] { return done() || GetTickCount64() >= end; });
    KillTimer(nullptr, timer);
    return done();
}

void run_for(int ms) {
    run_until([] { return false; }, ms);
}

void close_all_windows() {
    std::vector<HWND> windows;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM param) -> BOOL {
            // Windows with no widget of the toolkit behind them are left alone.
            if (toolkit::Widget::from(hwnd)) reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    // The handles are gathered first, as destroying windows changes the list being enumerated.
    // Destroying an owner also destroys the windows it owns, so a later handle may be gone by its
    // turn.
    for (HWND hwnd : windows)
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
    run_for(20);
    MSG msg;
    // A quit left in the queue would end the event loop of the next test at once.
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

// ---- Message boxes ---------------------------------------------------------------------------------

namespace {

// State of the living BoxWatcher. Handled keeps each dialog already dealt with, since a dialog can
// stay open for some ticks after its answer is posted.
struct WatchState {
    int answer = IDOK;
    std::function<void(const Box&)> on_box;
    std::vector<Box> boxes;
    std::vector<HWND> handled;
    int answered = 0;
    UINT_PTR timer = 0;
};
// A timer callback is handed no pointer of ours, so it finds the state here; null while no
// BoxWatcher lives.
WatchState* watching = nullptr;

std::string window_text(HWND hwnd) {
    // One more than the length, for the terminating null; the count GetWindowTextW returns leaves
    // it out. For "Yes" the buffer is 4, the result 3.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return toolkit::narrow(text);
}

// The program's own report box (an outcome, a diagnostics report), or null.
toolkit::Window* report_box(HWND hwnd) {
    auto* window = dynamic_cast<toolkit::Window*>(toolkit::Widget::from(hwnd));
    return window && window->has_mark(ui::REPORT_BOX_MARK) ? window : nullptr;
}

// A message box, a file dialog or a report box, on the screen.
bool is_dialog(HWND hwnd) {
    if (!IsWindowVisible(hwnd)) return false;
    wchar_t cls[16];
    GetClassNameW(hwnd, cls, 16);
    // The system gives its dialogs the class #32770. A longer class name is cut to 15 characters
    // by the buffer and so cannot be taken for this one of 6.
    return lstrcmpW(cls, L"#32770") == 0 || report_box(hwnd);
}

Box::Icon icon_of(HWND dialog) {
    // A report says which it is; it draws no system icon.
    if (toolkit::Window* report = report_box(dialog))
        return report->has_mark(ui::REPORT_ERROR_MARK) ? Box::Icon::error : Box::Icon::information;
    struct Search {
        HICON icon = nullptr;
    } search;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM param) -> BOOL {
            // Only a control that shows an icon is expected to answer with a handle; the others
            // give 0 and leave the search as it was.
            if (HICON icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0)))
                reinterpret_cast<Search*>(param)->icon = icon;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (!search.icon) return Box::Icon::none;
    // With a null instance LoadIconW returns the system's shared icon, so comparing handles is
    // enough, and the icons must not be destroyed.
    if (search.icon == LoadIconW(nullptr, IDI_INFORMATION)) return Box::Icon::information;
    if (search.icon == LoadIconW(nullptr, IDI_WARNING)) return Box::Icon::warning;
    if (search.icon == LoadIconW(nullptr, IDI_ERROR)) return Box::Icon::error;
    if (search.icon == LoadIconW(nullptr, IDI_QUESTION)) return Box::Icon::question;
    return Box::Icon::none;
}

// The box's message: a report's text area holds it as its window text; a message box shows it as
// the longest text among its static controls.
std::string box_message(HWND dialog) {
    if (toolkit::Window* report = report_box(dialog)) {
        for (toolkit::Widget* w : descendants(report))
            if (w->has_mark(ui::REPORT_TEXT_MARK)) return window_text(w->hwnd());
        return {};
    }
    std::string best;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM param) -> BOOL {
            wchar_t cls[32];
            GetClassNameW(child, cls, 32);
            if (lstrcmpiW(cls, L"Static") == 0) {
                std::string text = window_text(child);
                auto* best = reinterpret_cast<std::string*>(param);
                // On equal length the first text stays; a box whose static controls are all blank
                // gives an empty message.
                if (text.size() > best->size()) *best = std::move(text);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&best));
    return best;
}

// Presses the button: a report has OK alone, which Escape's IDCANCEL also closes.
void answer(HWND dialog, int button) {
    // Posted, not sent: the timer callback returns without waiting for the box, which takes the
    // message in its own loop. For a report IDYES and IDNO both become IDOK.
    if (report_box(dialog)) {
        PostMessageW(dialog, WM_COMMAND, button == IDCANCEL ? IDCANCEL : IDOK, 0);
        return;
    }
    // Takes the form of the button's own click notice: its id in the low word, BN_CLICKED in the
    // high word, its handle in lParam.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
}

// Runs every 25 ms from the watcher's timer. Dialogs are collected before any is handled, so
// on_box is free to open or close windows without disturbing the enumeration.
void CALLBACK look_for_boxes(HWND, UINT, UINT_PTR, DWORD) {
    if (!watching) return;
    std::vector<HWND> found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM param) -> BOOL {
            if (is_dialog(hwnd)) reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    for (HWND dialog : found) {
        if (std::find(watching->handled.begin(), watching->handled.end(), dialog) != watching->handled.end())
            continue;
        // Marked before on_box runs: if on_box runs the event loop, this callback can be entered
        // again and must not take the same dialog twice.
        watching->handled.push_back(dialog);
        const Box box{window_text(dialog), box_message(dialog), icon_of(dialog), dialog};
        // Stored before on_box, which therefore already finds this box in boxes(). It is passed
        // the local copy, which stays valid if the vector grows meanwhile.
        watching->boxes.push_back(box);
        if (watching->on_box) watching->on_box(box);
        // The box closes within its own loop; counted once it is gone.
        answer(dialog, watching->answer);
    }
    // Counted afresh on each tick, so a dialog still closing is left out now and included by a
    // later tick.
    watching->answered = 0;
    for (HWND dialog : watching->handled)
        if (!IsWindow(dialog)) ++watching->answered;
}

}  // namespace

BoxWatcher::BoxWatcher(int answer, std::function<void(const Box&)> on_box) {
    watching = new WatchState{answer, std::move(on_box), {}, {}, 0, 0};
    // With no window given, the timer's messages go to the thread's queue, and whichever loop
    // dispatches them calls look_for_boxes.
    watching->timer = SetTimer(nullptr, 0, 25, look_for_boxes);
}

// KillTimer does not remove a timer message already queued; the null pointer makes such a late
// call return at once.
BoxWatcher::~BoxWatcher() {
    KillTimer(nullptr, watching->timer);
    delete watching;
    watching = nullptr;
}

const std::vector<Box>& BoxWatcher::boxes() const {
    return watching->boxes;
}
// As of the last timer tick, so the loop has to run after a box closes before the number rises.
int BoxWatcher::answered() const {
    return watching->answered;
}

std::vector<toolkit::Window*> top_level_windows() {
    std::vector<toolkit::Window*> out;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM param) -> BOOL {
            if (auto* w = dynamic_cast<toolkit::Window*>(toolkit::Widget::from(hwnd)))
                reinterpret_cast<std::vector<toolkit::Window*>*>(param)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    std::reverse(out.begin(), out.end());  // the thread's windows come newest first
    return out;
}

// The text must match exactly; of several matches the first in the order of descendants() is
// returned.
toolkit::Button* button(toolkit::Widget* root, const std::string& text) {
    for (auto* b : all_of<toolkit::Button>(root))
        if (b->text() == text) return b;
    return nullptr;
}

// ---- Widgets -----------------------------------------------------------------------------------------

std::vector<toolkit::Widget*> descendants(toolkit::Widget* root) {
    // Only a Frame has children to walk; another widget, or null, gives an empty list. A frame
    // holding A, which holds B, and then C gives A, B, C.
    std::vector<toolkit::Widget*> out;
    if (auto* frame = dynamic_cast<toolkit::Frame*>(root)) {
        for (toolkit::Widget* child : frame->children()) {
            out.push_back(child);
            for (toolkit::Widget* inner : descendants(child)) out.push_back(inner);
        }
    }
    return out;
}

namespace {

// Lets draw paint into a 32-bit bitmap in memory and copies the result out as an opaque image.
icon_images::Image read_dc(HDC source, int w, int h, const std::function<void(HDC)>& draw) {
    BITMAPINFO info{};
    // The negative height puts the top row first in memory, so the bytes can be read straight
    // through from y = 0.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(source);
    HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, dib);
    draw(dc);
    // GDI may batch drawing calls; they must be finished before the bitmap's memory is read
    // directly.
    GdiFlush();
    icon_images::Image image(w, h);
    const auto* p = static_cast<const std::uint8_t*>(bits);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, p += 4) image.at(x, y) = {p[2], p[1], p[0], 255};
    // A bitmap still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(dib);
    DeleteDC(dc);
    return image;
}

}  // namespace

icon_images::Image render(toolkit::Widget* widget) {
    RECT client;
    GetClientRect(widget->hwnd(), &client);
    HDC screen = GetDC(nullptr);
    // An empty client area is drawn as 1 pixel, since a bitmap without width or height cannot be
    // made.
    auto image =
        read_dc(screen, std::max<int>(1, client.right), std::max<int>(1, client.bottom), [&](HDC dc) {
            SendMessageW(widget->hwnd(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc),
                         PRF_CLIENT | PRF_ERASEBKGND);
        });
    ReleaseDC(nullptr, screen);
    return image;
}

icon_images::Image capture(toolkit::Window* window) {
    // Paints the window and its children before returning; the loop then runs for 100 ms before
    // the pixels are copied.
    RedrawWindow(window->hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    run_for(100);
    RECT client;
    GetClientRect(window->hwnd(), &client);
    HDC source = GetDC(window->hwnd());
    auto image = read_dc(source, client.right, client.bottom, [&](HDC dc) {
        BitBlt(dc, 0, 0, client.right, client.bottom, source, 0, 0, SRCCOPY);
    });
    ReleaseDC(window->hwnd(), source);
    return image;
}

std::string save_png(const icon_images::Image& image, const std::string& name) {
    const char* folder = std::getenv("BRISVALE_UI_SHOTS");
    // Without the environment variable the picture goes to the current directory. The folder has
    // to exist, as the stream does not create it.
    const std::string path = std::string(folder ? folder : ".") + "\\" + name;
    const std::string bytes = codec::encode_png(image.data(), image.width(), image.height());
    // Binary mode keeps newline bytes in the PNG from being widened to CR LF. The temporary stream
    // closes at the end of the statement, so the file is complete when the path is returned.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A picture with smooth colour fields, a sharp disc and a half-transparent corner, for the screenshot.
icon_images::Image photo_like(int w, int h) {
    using icon_images::Rgba;
    icon_images::Image image(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The disc is centred at 55% of the width and 45% of the height, with a radius of 28%
            // of the height: for 100 × 100, centre (55, 45) and radius 28. The half-transparent
            // corner there is 12 × 12, as 100 / 8 truncates.
            const double dx = x - w * 0.55, dy = y - h * 0.45;
            const bool disc = dx * dx + dy * dy < (h * 0.28) * (h * 0.28);
            const auto v = [](double t) { return static_cast<std::uint8_t>(std::clamp(t, 0.0, 255.0)); };
            image.at(x, y) = disc ? Rgba{v(250 - y * 60.0 / h), v(180 + x * 50.0 / w), 60, 255}
                                  : Rgba{v(40 + x * 120.0 / w), v(90 + y * 100.0 / h), v(200 - x * 80.0 / w),
                                         static_cast<std::uint8_t>(x < w / 8 && y < h / 8 ? 128 : 255)};
        }
    }
    return image;
}

toolkit::Color pixel(const icon_images::Image& image, int x, int y) {
    const auto& p = image.at(x, y);
    return {p.r, p.g, p.b};
}

int nearest(const icon_images::Image& image, toolkit::Color c) {
    // Above the greatest possible distance of 3 × 255 = 765; an image with no pixels returns it
    // unchanged. A result of 0 means the exact colour occurs.
    int best = 1 << 30;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const auto& p = image.at(x, y);
            best = std::min(best, std::abs(p.r - c.r) + std::abs(p.g - c.g) + std::abs(p.b - c.b));
        }
    return best;
}

// Posted straight to the widget, wherever the pointer is and whatever covers it, unlike click_at.
// Nothing happens until the loop runs.
void click(toolkit::Widget* widget) {
    RECT client;
    GetClientRect(widget->hwnd(), &client);
    const LPARAM middle = MAKELPARAM(client.right / 2, client.bottom / 2);
    PostMessageW(widget->hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, middle);
    PostMessageW(widget->hwnd(), WM_LBUTTONUP, 0, middle);
}

void drop_files(HWND window, const std::vector<std::string>& paths) {
    std::wstring names;
    // Each path ends in a null and one more ends the list: "a" and "b" make a, 0, b, 0, 0, five
    // characters.
    for (const std::string& path : paths) names += toolkit::widen(path) + L'\0';
    names += L'\0';
    // GHND asks for movable memory filled with zeros, so the fields of DROPFILES not set below are
    // zero.
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    // The offset from the start of the structure to the names, which follow it directly; fWide
    // marks them as UTF-16.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names.data(),
                names.size() * sizeof(wchar_t));
    GlobalUnlock(memory);
    // The window that takes it frees it (DragFinish).
    PostMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
}

// ---- Real input ----------------------------------------------------------------------------------

POINT on_screen(HWND window, int x, int y) {
    POINT p{x, y};
    ClientToScreen(window, &p);
    return p;
}

namespace {

void send_mouse(POINT at, DWORD flags, int data = 0) {
    // Absolute coordinates are in 65536ths of the primary screen, taken back to pixels by
    // truncation: rounded up here, so that the pixel is the one meant.
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    INPUT input{};
    input.type = INPUT_MOUSE;
    // On a screen 1920 wide, x = 100 gives 3414, which comes back as 100.02 and so pixel 100;
    // rounded down, 3413 would come back as 99.99 and hit pixel 99. The LL keeps the product from
    // overflowing 32 bits.
    input.mi.dx = static_cast<LONG>((at.x * 65536LL + w - 1) / w);
    input.mi.dy = static_cast<LONG>((at.y * 65536LL + h - 1) / h);
    input.mi.mouseData = static_cast<DWORD>(data);
    // Each event carries its position, so a press, release or wheel turn also moves the pointer
    // there with no separate move.
    input.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
}

}  // namespace

void move_pointer(HWND window, int x, int y) {
    send_mouse(on_screen(window, x, y), 0);
}
void press_at(HWND window, int x, int y) {
    send_mouse(on_screen(window, x, y), MOUSEEVENTF_LEFTDOWN);
}
void release_at(HWND window, int x, int y) {
    send_mouse(on_screen(window, x, y), MOUSEEVENTF_LEFTUP);
}
void click_at(HWND window, int x, int y) {
    move_pointer(window, x, y);
    press_at(window, x, y);
    release_at(window, x, y);
}
void click_middle(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    click_at(window, client.right / 2, client.bottom / 2);
}
// A notch of the wheel is WHEEL_DELTA, 120; a positive delta turns it away from the user, a
// negative one towards.
void turn_wheel(HWND window, int x, int y, int delta) {
    send_mouse(on_screen(window, x, y), MOUSEEVENTF_WHEEL, delta);
}

void press_key(WORD key, WORD modifier) {
    std::vector<INPUT> inputs;
    auto add = [&](WORD vk, DWORD flags) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = flags;
        inputs.push_back(input);
    };
    // The modifier goes down first and up last, so the key is pressed and released while it is
    // held. All the events go in one SendInput call, so no other input falls between them.
    if (modifier) add(modifier, 0);
    add(key, 0);
    add(key, KEYEVENTF_KEYUP);
    if (modifier) add(modifier, KEYEVENTF_KEYUP);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void type_text(const std::string& utf8) {
    std::vector<INPUT> inputs;
    // Goes by UTF-16 units, with wVk left at 0 as KEYEVENTF_UNICODE requires. A character outside
    // the basic plane is two units and so four events.
    for (wchar_t unit : toolkit::widen(utf8)) {
        for (DWORD flags : {DWORD{KEYEVENTF_UNICODE}, DWORD{KEYEVENTF_UNICODE | KEYEVENTF_KEYUP}}) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wScan = unit;
            input.ki.dwFlags = flags;
            inputs.push_back(input);
        }
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

HWND find_dialog(const std::string& title) {
    struct Search {
        std::string title;
        HWND found = nullptr;
    } search{title};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            if (is_dialog(hwnd) && window_text(hwnd) == s->title) {
                s->found = hwnd;
                // Ends the enumeration, so the first match is kept.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string dialog_message(HWND dialog) {
    return box_message(dialog);
}

// ---- A user's session --------------------------------------------------------------------------------

namespace {
// The script that tick advances, as the timer callback has no other way to it; null outside run().
UserScript* running_script = nullptr;
}  // namespace

void UserScript::then(std::string name, std::function<bool()> ready, std::function<void()> act) {
    steps_.push_back({std::move(name), std::move(ready), std::move(act)});
}

// A step whose condition does not hold is simply asked again at the next tick, 40 ms later.
void CALLBACK UserScript::tick(HWND, UINT, UINT_PTR, DWORD) {
    UserScript* script = running_script;
    // One step a tick, so that the input each step sends is delivered before the next looks.
    if (!script || script->next_ >= script->steps_.size()) return;
    // Refers into steps_ while act runs, so the steps have to be added before run(), not from
    // within a step.
    Step& step = script->steps_[script->next_];
    if (!step.ready()) return;
    // Moved on before acting: act may open a modal box whose loop ticks again, and the next step
    // must then run rather than this one once more.
    ++script->next_;
    std::printf("  step: %s\n", step.name.c_str());
    // Flushed at once, so the last step reached is visible even if the test hangs in it.
    std::fflush(stdout);
    step.act();
}

bool UserScript::run(int timeout_ms) {
    running_script = this;
    const UINT_PTR timer = SetTimer(nullptr, 0, 40, tick);
    // A last step that opens a modal loop has to return from it before this condition is looked at
    // again. next_ is not reset, so another run() after a timeout carries on where this one
    // stopped.
    const bool done = run_until([this] { return next_ >= steps_.size(); }, timeout_ms);
    KillTimer(nullptr, timer);
    running_script = nullptr;
    return done;
}

// As next_ moves before act, a script stuck inside a step's act names the step after it.
std::string UserScript::waiting_for() const {
    return next_ < steps_.size() ? steps_[next_].name : std::string();
}

}  // namespace ui_test
