// The right-click entry on several folders: Explorer starts brisvale.exe once for each, nearly at
// once, and the first of them to open its window gathers the folders of the others (app/gathering.h).
//
// A program started on a folder alone looks, under the session's lock `Local\Brisvale-gather`, for a
// hidden message-only window of class `BrisvaleGathering` of another brisvale.exe and hands it the
// folder with WM_COPYDATA; the window that takes it adds it to its folder tool and comes to the
// front. When none takes it, the program opens its own window and gathers, its hidden window
// made before the lock is let go, so that of two programs started at the same moment one gathers.
#pragma once

#include "app/program_options.h"
#include "toolkit/widget.h"

namespace app {

// The first window as open_first_window opens it, gathering when it is a folder tool on a folder
// alone; null when the folder was handed to another program's window, and this one has nothing to
// show. UsageError as open_first_window.
toolkit::Window* open_or_hand_over(const ProgramOptions& options);

}  // namespace app
