// What the UI tests share: running the event loop for a while, finding and answering message boxes,
// walking a window's widgets, rendering a widget or a window into pixels, and saving screenshots.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "icon_images/image.h"
#include "toolkit/button.h"
#include "toolkit/widget.h"

namespace ui_test {

// Serves every window and task until `done()` holds or the time is up; returns done().
bool run_until(const std::function<bool()>& done, int timeout_ms = 5000);
void run_for(int ms);

// Destroys every window of the thread and forgets the quit that the main window posts.
void close_all_windows();

// A box seen by the BoxWatcher: a message box, a file dialog, or the program's own report box (an
// outcome or a diagnostics report), whose icon is information or error as it says.
struct Box {
    std::string title;
    std::string text;
    enum class Icon { none, information, warning, error, question } icon = Icon::none;
    HWND hwnd = nullptr;  // valid only while on_box runs
};

// While it lives, every box of the thread is read and answered, in the order shown. `answer` is the
// button pressed (IDOK, IDYES, IDNO, IDCANCEL; a report box has only OK, which answers any but
// IDCANCEL, its Escape); `on_box` runs when a box is found, before it is answered.
class BoxWatcher {
public:
    explicit BoxWatcher(int answer = IDOK, std::function<void(const Box&)> on_box = {});
    ~BoxWatcher();
    const std::vector<Box>& boxes() const;
    // Boxes already answered and closed.
    int answered() const;
};

// Every widget under `root`, depth first, in stacking order (root excluded).
std::vector<toolkit::Widget*> descendants(toolkit::Widget* root);

template <class W>
std::vector<W*> all_of(toolkit::Widget* root) {
    std::vector<W*> out;
    for (toolkit::Widget* w : descendants(root))
        if (auto* typed = dynamic_cast<W*>(w)) out.push_back(typed);
    return out;
}

// The thread's top-level windows, oldest first, and those of them of one kind.
std::vector<toolkit::Window*> top_level_windows();
template <class W>
std::vector<W*> windows_of() {
    std::vector<W*> out;
    for (toolkit::Window* w : top_level_windows())
        if (auto* typed = dynamic_cast<W*>(w)) out.push_back(typed);
    return out;
}
// The newest window of the kind that is on the screen; null when none is.
template <class W>
W* shown() {
    const std::vector<W*> all = windows_of<W>();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (IsWindowVisible((*it)->hwnd())) return *it;
    return nullptr;
}

// The button with this text under `root`; null when there is none.
toolkit::Button* button(toolkit::Widget* root, const std::string& text);

// The widget's own drawing (WM_PRINTCLIENT), and a window's client area as it is on the screen.
icon_images::Image render(toolkit::Widget* widget);
icon_images::Image capture(toolkit::Window* window);

// Writes a PNG into the suite's screenshot folder; returns its path.
std::string save_png(const icon_images::Image& image, const std::string& name);

// A picture with smooth colour fields, a sharp disc and a half-transparent corner, for screenshots.
icon_images::Image photo_like(int width, int height);

toolkit::Color pixel(const icon_images::Image& image, int x, int y);
// The smallest distance (sum of channel differences) from any pixel of the image to `colour`.
int nearest(const icon_images::Image& image, toolkit::Color colour);

// Files dropped on the window as Explorer drops them: a WM_DROPFILES with real HDROP data.
void drop_files(HWND window, const std::vector<std::string>& paths);

// A click on a widget, as the mouse gives it (button down and up in its middle).
void click(toolkit::Widget* widget);

// Real input, through SendInput: the system routes it as it routes the user's, to the window under
// the pointer or with the focus, and refuses it to a disabled window. Points are in the window's
// client coordinates; every call returns once the input is queued (run the loop to deliver it).
POINT on_screen(HWND window, int x, int y);
void move_pointer(HWND window, int x, int y);
void press_at(HWND window, int x, int y);
void release_at(HWND window, int x, int y);
void click_at(HWND window, int x, int y);
void click_middle(HWND window);
void turn_wheel(HWND window, int x, int y, int delta);
inline void move_pointer(toolkit::Widget* w, int x, int y) {
    move_pointer(w->hwnd(), x, y);
}
inline void press_at(toolkit::Widget* w, int x, int y) {
    press_at(w->hwnd(), x, y);
}
inline void release_at(toolkit::Widget* w, int x, int y) {
    release_at(w->hwnd(), x, y);
}
inline void click_at(toolkit::Widget* w, int x, int y) {
    click_at(w->hwnd(), x, y);
}
inline void click_middle(toolkit::Widget* w) {
    click_middle(w->hwnd());
}
inline void turn_wheel(toolkit::Widget* w, int x, int y, int delta) {
    turn_wheel(w->hwnd(), x, y, delta);
}
// Presses and releases a key; with `modifier` (VK_MENU for Alt, say) held around it.
void press_key(WORD key, WORD modifier = 0);
// Types the text into whatever has the keyboard focus, character by character.
void type_text(const std::string& utf8);

// The thread's visible dialog (a message box, a file dialog or a report box) with this title, if one
// is open; its message, as a message box or a report box shows it.
HWND find_dialog(const std::string& title);
std::string dialog_message(HWND dialog);

// A user's session as a list of steps, each waiting until its condition holds and then acting. A
// thread timer runs it, so it goes on inside any event loop: a window waiting for another, a message
// box, the file dialog.
class UserScript {
public:
    void then(std::string name, std::function<bool()> ready, std::function<void()> act);
    // Runs the steps in order until the last has acted or the time is up; returns whether all ran.
    bool run(int timeout_ms);
    // The step it waits for (empty once all have run).
    std::string waiting_for() const;

private:
    struct Step {
        std::string name;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD);
    std::vector<Step> steps_;
    std::size_t next_ = 0;
};

}  // namespace ui_test
