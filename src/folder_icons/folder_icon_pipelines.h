// Applying and removing a folder's icon, Explorer told of it and kept running; the gentle Explorer
// restart that the user may ask for; and the folder's report.
#pragma once

#include <string>

#include "winsvc/pipeline.h"

namespace folder_icons {

// Both run on a worker thread; every line goes to status_cb and done_cb is called exactly once.
// Each first takes the folder's lock, and changes nothing while another job holds it.
void apply_folder_icon_pipeline(const std::string& folder_path, const std::string& ico_src, bool hide_files,
                                const winsvc::StatusCallback& status_cb, const winsvc::DoneCallback& done_cb);
void remove_folder_icon_pipeline(const std::string& folder_path, const winsvc::StatusCallback& status_cb,
                                 const winsvc::DoneCallback& done_cb);

// Asks Explorer to close and brings it back with its windows (winsvc::restart_explorer_gently), for
// a shell that did not pick a change up. Runs on a worker thread, as the pipelines above.
void restart_explorer_pipeline(const winsvc::StatusCallback& status_cb, const winsvc::DoneCallback& done_cb);

// The report's lines joined by LF, without a final line end. Runs on the caller's thread.
std::string folder_diagnostics(const std::string& folder_path);

}  // namespace folder_icons
