// StepLog: the live progress window of one job. It shows the job's lines as they arrive and can
// be closed only once the job is done.
#pragma once

#include <string>
#include <vector>

#include "toolkit/label.h"
#include "toolkit/text_view.h"
#include "toolkit/widget.h"
#include "ui/theme.h"

namespace ui {

class StepLog : public Window {
public:
    // Builds and shows the window, owned by `parent`: beside it where its monitor's work area has
    // room, else where it covers the least of it, never over the widgets in `keep_clear` (the
    // parent's, which must stay reachable), and always on the work area.
    explicit StepLog(Window* parent, const std::string& title = "Progress",
                     const std::vector<Widget*>& keep_clear = {});

    // Appends a line and shows it at once.
    void log(const std::string& msg);
    // The job is over: the close box closes the window from now on, and the log says so.
    void done();
    bool is_done() const { return done_; }

    Label* heading = nullptr;
    TextView* txt = nullptr;

private:
    bool done_ = false;
};

}  // namespace ui
