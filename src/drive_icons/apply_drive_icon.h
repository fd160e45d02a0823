// Installs a prepared icon file as a drive's custom icon, in sixteen reported steps.
#pragma once

#include <string>

#include "winsvc/drive_services.h"
#include "winsvc/pipeline.h"

namespace drive_icons {

// Runs on a worker thread. Every progress line goes to status_cb; done_cb is called exactly once,
// with the success message or a failure message. Nothing is let out.
void apply_drive_icon(const winsvc::DriveInfo& drive_info, const std::string& ico_src, bool do_eject,
                      const winsvc::StatusCallback& status_cb, const winsvc::DoneCallback& done_cb);

}  // namespace drive_icons
