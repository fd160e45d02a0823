// A plain-text report of what a drive carries for its icon. It only reads.
#pragma once

#include <string>

#include "winsvc/drive_services.h"

namespace drive_icons {

// The report's lines joined by LF, without a final line end. Runs on the caller's thread; a
// failure while building it (an entry that vanishes under it) reaches the caller.
std::string drive_diagnostics(const winsvc::DriveInfo& drive_info);

}  // namespace drive_icons
