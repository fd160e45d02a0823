// brisvale.exe itself, started as a program of its own on the real backend: its windows found and
// read from the test as another program on the desktop sees them.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace ui_test {

// A window's text (a title, an edit's content), asked of its program; empty when it does not answer.
std::string text_of(HWND window);
// The visible top-level windows of a process.
std::vector<HWND> windows_of_process(DWORD process);
// The texts of the window's edit controls, in their order.
std::vector<std::string> edit_texts(HWND window);
bool is_dialog(HWND window);
// The text of a message box as it shows it: its longest static control.
std::string box_message(HWND box);

// The part of the screen where the windows are, as it shows them, saved among the suite's
// screenshots; its path is printed.
void screenshot(std::initializer_list<HWND> windows, const std::string& name);

// The suite's drive letter (R).
std::string ui_drive();

// brisvale.exe started with these arguments (a command line's, quoted where needed); ended with the
// test at the latest. A program made `suspended` runs from resume(), so that several can start at
// the same moment.
class Program {
public:
    explicit Program(const std::string& arguments, bool suspended = false);
    void resume();
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The first of its windows for which `pick` holds, waited for; null when none comes in time.
    HWND wait_for(const std::function<bool(HWND)>& pick, int timeout_ms = 30000);
    // Its window whose title starts so (not a box), waited for.
    HWND window_titled(const std::string& start, int timeout_ms = 30000);
    std::vector<HWND> windows() const { return windows_of_process(id_); }
    double seconds() const;
    std::size_t peak_working_set() const;
    // Whether it ended by itself, and with status 0.
    bool ended_well(int timeout_ms) const;
    bool running() const { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

private:
    HANDLE process_ = nullptr;
    HANDLE thread_ = nullptr;
    DWORD id_ = 0;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace ui_test
