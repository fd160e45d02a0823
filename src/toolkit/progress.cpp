#include "toolkit/progress.h"

namespace toolkit {

ProgressBar* ProgressBar::create(Frame* parent, const CreateArgs& args) {
    auto* bar = new ProgressBar();
    bar->node_.width = args.length;
    bar->node_.height = args.thickness;
    bar->node_.place = args.place;
    bar->node_.hidden = !args.shown;
    bar->create_native(parent, PROGRESS_CLASSW, PBS_MARQUEE);
    return bar;
}

void ProgressBar::start(int interval_ms) {
    running_ = true;
    SendMessageW(hwnd(), PBM_SETMARQUEE, TRUE, interval_ms);
}

void ProgressBar::stop() {
    running_ = false;
    SendMessageW(hwnd(), PBM_SETMARQUEE, FALSE, 0);
}

}  // namespace toolkit
