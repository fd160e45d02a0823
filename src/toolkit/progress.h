// The native progress bar, indeterminate: a marquee that moves one step per interval while it runs.
#pragma once

#include "toolkit/widget.h"

namespace toolkit {

class ProgressBar : public Widget {
public:
    struct CreateArgs {
        int length = 420;    // pixels at 96 DPI
        int thickness = 15;  // pixels at 96 DPI
        bool shown = true;
        layout::Place place{};
    };
    static ProgressBar* create(Frame* parent, const CreateArgs& args);

    void start(int interval_ms = 10);
    void stop();
    bool running() const { return running_; }

private:
    ProgressBar() = default;
    bool running_ = false;
};

}  // namespace toolkit
