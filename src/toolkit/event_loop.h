// The UI thread's event loop, and the one way other threads reach it: posting a task.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/win32.h"

namespace toolkit {

class Window;

// Once, on the UI thread, before any window: COM for the dialogs and WIC, the common controls,
// the window classes and the task queue.
void init();

// Runs `task` on the UI thread, after the tasks posted before it; returns at once. Safe from any
// thread. A task posted when the queue is gone (the program is ending) is dropped.
void post(std::function<void()> task);

// The event loop, until the program quits; returns the quit code.
int run();
void quit(int code = 0);

// Paints the window (and its children) now, where it needs it, and nothing else: no input, no close
// and no task is handled meanwhile, so that no window can vanish under the caller.
void paint_now(HWND window);

// Ends the program with exit status 1 after saying why: on the standard error stream (a console, or
// the terminal under Wine) and in a message box. For what cannot be recovered, such as a window
// that Windows would not create.
[[noreturn]] void fatal_error(const std::string& what);

// Runs `handler` and returns its result; a failure that escapes it is fatal, since it would
// otherwise unwind through Windows' own frames.
template <class Handler>
auto guarded(Handler&& handler) noexcept -> decltype(handler()) {
    try {
        return handler();
    } catch (const std::exception& e) {
        fatal_error(e.what());
    } catch (...) {
        fatal_error("An unknown failure.");
    }
}

// A nested event loop that serves every window and every posted task until `done()` holds. False
// when the program was asked to quit meanwhile (the quit is passed on to the outer loop).
bool wait_until(const std::function<bool()>& done);

// The application's input grab: while it lasts, the thread's other windows take no mouse or
// keyboard input. Releasing it (destroying it) gives them their input back.
class Grab {
public:
    explicit Grab(HWND holder);
    ~Grab();
    Grab(const Grab&) = delete;
    Grab& operator=(const Grab&) = delete;

private:
    std::vector<HWND> disabled_;
};

}  // namespace toolkit
