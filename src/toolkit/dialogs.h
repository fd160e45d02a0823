// Modal message boxes and the system's file-open dialog and folder chooser. Each is modal to its
// owner window (the owner takes no input until it closes) and returns when the user answers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "toolkit/widget.h"

namespace toolkit {

void show_info(Window* owner, const std::string& title, const std::string& text);
void show_warning(Window* owner, const std::string& title, const std::string& text);
void show_error(Window* owner, const std::string& title, const std::string& text);
// Yes or No; the question icon, or the warning icon when asked for.
bool ask_yes_no(Window* owner, const std::string& title, const std::string& text, bool warning_icon = false);

// A filter of the file dialog: its name and its patterns separated by spaces ("*.png *.jpg").
struct FileType {
    std::string name;
    std::string patterns;
};

// The chosen file's full path; nothing when the dialog was cancelled. The first filter is selected.
std::optional<std::string> ask_open_file(Window* owner, const std::string& title,
                                         const std::vector<FileType>& types);
std::optional<std::string> ask_folder(Window* owner, const std::string& title);
// The same where several folders may be chosen at once: every one chosen, in the dialog's order;
// empty when the dialog was cancelled.
std::vector<std::string> ask_folders(Window* owner, const std::string& title);

// The system's colour dialog, opened on `initial`, its custom colours kept for the program's run;
// nothing when it was cancelled.
std::optional<Color> ask_colour(Window* owner, Color initial);

}  // namespace toolkit
