// Takes a custom icon off a drive and gives it back the default Windows icon.
#pragma once

#include <optional>
#include <string>

#include "winsvc/drive_services.h"
#include "winsvc/pipeline.h"

namespace drive_icons {

// Runs on a worker thread; reports each line through status_cb and ends with exactly one done_cb.
void remove_drive_icon(const winsvc::DriveInfo& drive_info, const winsvc::StatusCallback& status_cb,
                       const winsvc::DoneCallback& done_cb);

// Takes the icon entries out of a desktop.ini and keeps every other line, or deletes the file
// when nothing else is left. A file in UTF-16 is written back in UTF-16. A link, and a file that is
// neither UTF-16 nor UTF-8, are left exactly as they are, attributes included. Never fails: what
// kept it from clearing the file is returned.
std::optional<std::string> _clear_desktop_ini_icon(const std::string& desktop_ini_path);

}  // namespace drive_icons
