// The box that shows a report: a job's outcome ("Success!", "Error") and a diagnostics report. The
// reports are laid out in columns with spaces, which only a fixed-pitch face lines up, so the box is
// our own, in the program's dark style: the text in the progress log's monospace font in a
// read-only area that scrolls when the report is long, "Copy" (the whole text to the clipboard) and
// "OK". It is modal as a message box is: its owner takes no input while it is up, and show_report
// returns once it has been closed (OK, Enter, Escape or its close box).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/button.h"
#include "toolkit/label.h"
#include "toolkit/text_view.h"
#include "toolkit/widget.h"
#include "ui/theme.h"

namespace ui {

// What the report says: its heading's colour, and the mark that names it for a look from outside.
enum class ReportKind { information, success, error };

// Marks of the box and of its text area, so that a box can be told from other windows and its text
// read without knowing this class (the text area's window text is the report).
inline constexpr std::string_view REPORT_BOX_MARK = "report box";
inline constexpr std::string_view REPORT_TEXT_MARK = "report text";
inline constexpr std::string_view REPORT_ERROR_MARK = "error report";

class ReportBox : public Window {
public:
    // Builds the box owned by `owner` (or by none), placed centred on it and fully on the work
    // area, not yet shown: show_report() makes it modal, shows it and waits for it.
    ReportBox(Window* owner, const std::string& title, const std::string& text, ReportKind kind);

    // The owner takes no input from now until the box closes.
    void make_modal();
    // OK, Enter, Escape and the close box: the owner gets its input back, the box goes.
    void close();

    ReportKind kind() const { return kind_; }
    // The whole text on the clipboard (CF_UNICODETEXT, its lines ended by CR LF as that format's
    // lines are). False when the clipboard could not be had.
    bool copy_text();

    Label* heading = nullptr;
    // Read-only, in "Consolas" 9 with the text layer's font fallback (emoji show), as wide and as
    // high as the report within limits set by the monitor's work area; a longer line wraps, a longer
    // report scrolls (wheel, scroll bar, arrows, Page Up/Down, Home/End).
    TextView* text_area = nullptr;
    Button* copy_btn = nullptr;
    Button* ok_btn = nullptr;

protected:
    LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void place_on_owner();
    void give_back_owner();
    ReportKind kind_;
    HWND disabled_owner_ = nullptr;  // by make_modal(), until the box closes
};

// Shows the report in a ReportBox modal to `owner` and returns once the user has closed it.
void show_report(Window* owner, const std::string& title, const std::string& text,
                 ReportKind kind = ReportKind::information);

}  // namespace ui
