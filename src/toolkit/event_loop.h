// The UI thread's event loop, and the one way other threads reach it: posting a task.
#pragma once

#include <functional>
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

// Handles every window event that is already waiting (painting included), then returns. Posted
// tasks wait for the loop, so that a task that calls this never runs the next one inside itself.
void process_pending();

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
