// A horizontal slider over a range of whole numbers, showing no value of its own. It takes the focus
// when pressed or with Tab, and the arrow keys, Page Up/Down, Home and End move it.
//
// Every change of position reports once to on_change, the position it is built with included:
// deferred until the handler that made the change has finished, with the position the slider then
// holds, so that several changes in one handler (or a burst of drag motions) report once. A position
// the program sets is clamped to the range; setting the position the slider holds reports nothing.
#pragma once

#include "toolkit/widget.h"

namespace toolkit {

class Slider : public Widget {
public:
    struct CreateArgs {
        int from = 0, to = 100, value = 0;
        int length = 100;  // pixels at 96 DPI; a slider that fills its row is stretched
        Color bg = WINDOW_BG, fg = WINDOW_TEXT, trough = FIELD_BG;
        bool focus_ring = true;  // a ring round the thumb while the slider has the focus
        layout::Place place{};
    };
    static Slider* create(Frame* parent, const CreateArgs& args);

    int value() const { return value_; }
    void set(int value);
    std::function<void(int value)> on_change;
    Color background() const override { return bg_; }

protected:
    LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;
    void paint(HDC dc, const RECT& client) override;
    layout::Size content_size(const layout::Scale& scale) override;

private:
    Slider() = default;
    RECT trough_rect() const;
    RECT thumb_rect() const;
    int value_at(int x) const;
    void move_to(int value);
    void report_later();

    int from_ = 0, to_ = 100, value_ = 0, length_ = 100;
    Color bg_, fg_, trough_;
    bool focus_ring_ = true, dragging_ = false, report_pending_ = false;
    int grab_offset_ = 0;
};

}  // namespace toolkit
