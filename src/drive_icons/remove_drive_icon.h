// Takes a custom icon off a drive and gives it back the default Windows icon.
#pragma once

#include <string>

#include "winsvc/drive_services.h"
#include "winsvc/pipeline.h"

namespace drive_icons {

// Runs on a worker thread; reports each line through status_cb and ends with exactly one done_cb.
void remove_drive_icon(const winsvc::DriveInfo& drive_info, const winsvc::StatusCallback& status_cb,
                       const winsvc::DoneCallback& done_cb);

// Blanks every [.ShellClassInfo] section of a desktop.ini and keeps the rest, or deletes the file
// when nothing else is left. A file in UTF-16 is written back in UTF-16; a file that is neither
// UTF-16 nor UTF-8 is left exactly as it is. Never fails.
void _clear_desktop_ini_icon(const std::string& desktop_ini_path);

}  // namespace drive_icons
