// What the UI tests share: running the event loop for a while, finding and answering message boxes,
// walking a window's widgets, rendering a widget or a window into pixels, and saving screenshots.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "icon_images/image.h"
#include "toolkit/widget.h"

namespace ui_test {

// Serves every window and task until `done()` holds or the time is up; returns done().
bool run_until(const std::function<bool()>& done, int timeout_ms = 5000);
void run_for(int ms);

// Destroys every window of the thread and forgets the quit that the main window posts.
void close_all_windows();

// A message box seen by the BoxWatcher.
struct Box {
    std::string title;
    std::string text;
    enum class Icon { none, information, warning, error, question } icon = Icon::none;
    HWND hwnd = nullptr;  // valid only while on_box runs
};

// While it lives, every message box of the thread is read and answered, in the order shown.
// `answer` is the button pressed (IDOK, IDYES, IDNO); `on_box` runs when a box is found, before it
// is answered.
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

// The widget's own drawing (WM_PRINTCLIENT), and a window's client area as it is on the screen.
icon_images::Image render(toolkit::Widget* widget);
icon_images::Image capture(toolkit::Window* window);

// Writes a PNG into the suite's screenshot folder; returns its path.
std::string save_png(const icon_images::Image& image, const std::string& name);

toolkit::Color pixel(const icon_images::Image& image, int x, int y);
// The smallest distance (sum of channel differences) from any pixel of the image to `colour`.
int nearest(const icon_images::Image& image, toolkit::Color colour);

// A click on a widget, as the mouse gives it (button down and up in its middle).
void click(toolkit::Widget* widget);

// Real input, through SendInput: the system routes it as it routes the user's, to the window under
// the pointer or with the focus, and refuses it to a disabled window. Points are in the widget's
// client coordinates; every call returns once the input is queued (run the loop to deliver it).
POINT on_screen(toolkit::Widget* widget, int x, int y);
void move_pointer(toolkit::Widget* widget, int x, int y);
void press_at(toolkit::Widget* widget, int x, int y);
void release_at(toolkit::Widget* widget, int x, int y);
void click_at(toolkit::Widget* widget, int x, int y);
void click_middle(toolkit::Widget* widget);
void turn_wheel(toolkit::Widget* widget, int x, int y, int delta);
// Presses and releases a key; with `modifier` (VK_MENU for Alt, say) held around it.
void press_key(WORD key, WORD modifier = 0);

}  // namespace ui_test
