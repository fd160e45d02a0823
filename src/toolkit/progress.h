// An indeterminate progress bar of our own drawing: a flat trough with a segment that slides across
// it, one step per interval, while it runs. Stopped, it draws nothing but keeps its room, so that a
// window shows it for a job without anything around it moving.
#pragma once

#include <optional>

#include "toolkit/widget.h"

namespace toolkit {

class ProgressBar : public Widget {
public:
    struct CreateArgs {
        // Pixels at 96 DPI; no length: only as long as its place makes it (placed to fill, it spans
        // its container and never widens it).
        std::optional<int> length = 420;
        int thickness = 15;  // pixels at 96 DPI
        Color trough = "#e6e6e6";
        Color bar = "#06b025";
        layout::Place place{};
    };
    static ProgressBar* create(Frame* parent, const CreateArgs& args);

    void start(int interval_ms = 10);
    void stop();
    bool running() const { return running_; }

protected:
    LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;
    void paint(HDC dc, const RECT& client) override;

private:
    ProgressBar() = default;

    Color trough_, bar_;
    bool running_ = false;
    int step_ = 0;  // how far the segment has come, in steps
};

}  // namespace toolkit
