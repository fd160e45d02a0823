// Applying and removing a folder's icon, Explorer told of it and kept running; the gentle Explorer
// restart that the user may ask for; and the folder's report.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "folder_icons/folder_icon_store.h"
#include "winsvc/pipeline.h"

namespace folder_icons {

// Both run on a worker thread; every line goes to status_cb and done_cb is called exactly once.
// Each first takes the folder's lock, and changes nothing while another job holds it.
void apply_folder_icon_pipeline(const std::string& folder_path, const std::string& ico_src,
                                const FolderIconOptions& options, const winsvc::StatusCallback& status_cb,
                                const winsvc::DoneCallback& done_cb);
void remove_folder_icon_pipeline(const std::string& folder_path, const winsvc::StatusCallback& status_cb,
                                 const winsvc::DoneCallback& done_cb);

// One job over several folders, each in turn: "[i/n] {folder}" and then that folder's own lines,
// indented; a folder that fails leaves the others to be done. Explorer is told once, at the end
// (each folder's item, each distinct parent once). done_cb says how many were done and names each
// folder that was not, with why; success only when every folder was done. One folder given is
// exactly the single-folder pipeline above.
//
// The apply prepares the icon once, whatever the number of folders.
void apply_folder_icon_batch_pipeline(const std::vector<std::string>& folders, const std::string& ico_src,
                                      const FolderIconOptions& options,
                                      const winsvc::StatusCallback& status_cb,
                                      const winsvc::DoneCallback& done_cb);
void remove_folder_icon_batch_pipeline(const std::vector<std::string>& folders,
                                       const winsvc::StatusCallback& status_cb,
                                       const winsvc::DoneCallback& done_cb);
// Each folder its own picture (find_cover), framed as the crop editor first shows it; a folder
// without one gets a "⏩" line and is skipped, which is no failure.
void apply_folder_covers_pipeline(const std::vector<std::string>& folders, const FolderIconOptions& options,
                                  const winsvc::StatusCallback& status_cb,
                                  const winsvc::DoneCallback& done_cb);

// The names a folder's own picture goes by, in the order they are looked for.
inline constexpr const char* COVER_NAMES[] = {"folder.jpg", "cover.jpg",  "front.jpg",
                                              "album.jpg",  "folder.png", "cover.png"};

// The path of the folder's own picture: the first of COVER_NAMES that is a file in it, names
// compared without regard to case as Windows compares them; a folder or a link of such a name is
// no picture. Absent when there is none; throws os::Error when the folder cannot be listed.
std::optional<std::string> find_cover(const std::string& folder_path);

// The folders below `root`, down to `depth` levels (1: its own sub-folders), each followed by
// those below it, in name order. Links and junctions are neither listed nor entered; a folder
// that cannot be listed is listed without what is below it. Throws os::Error when `root` itself
// cannot be listed.
std::vector<std::string> folders_below(const std::string& root, int depth);

// Asks Explorer to close and brings it back with its windows (winsvc::restart_explorer_gently), for
// a shell that did not pick a change up. Runs on a worker thread, as the pipelines above.
void restart_explorer_pipeline(const winsvc::StatusCallback& status_cb, const winsvc::DoneCallback& done_cb);

// The report's lines joined by LF, without a final line end. Runs on the caller's thread.
std::string folder_diagnostics(const std::string& folder_path);

}  // namespace folder_icons
