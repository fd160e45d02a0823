// A push button that draws itself: its look at rest and while active (the pointer over it),
// a focus ring, the hand pointer; it is clicked by the mouse, by Space while it has the focus, and
// by Enter while it has the focus or is its window's default button (the button Enter presses
// shows a frame inside its edge, as a dialog's default button does). Disabled (set_enabled(false)),
// it is drawn faded into its surroundings and no click reaches its action.
#pragma once

#include "toolkit/text.h"
#include "toolkit/widget.h"

namespace toolkit {

class Button : public Widget {
public:
    struct CreateArgs {
        std::string text{};
        ButtonLook look{};
        std::function<void()> on_click{};
        layout::Place place{};
    };
    static Button* create(Frame* parent, CreateArgs args);

    std::function<void()> on_click;

    const std::string& text() const { return text_; }
    void set_text(std::string text);
    const ButtonLook& look() const { return look_; }
    // Active: the pointer is over the enabled button (or it is held pressed).
    bool active() const { return (hover_ || pressed_) && enabled(); }
    // What it is drawn in now: at rest, active or disabled.
    Color current_bg() const;
    Color current_fg() const;
    Color background() const override { return current_bg(); }

    // What a click does; nothing while the button is disabled.
    void click();
    // Enter would press it now: it has the focus, or it is the default and no other button has.
    bool shows_default() const;

protected:
    LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;
    std::optional<LRESULT> on_reflected(UINT msg, WPARAM wp, LPARAM lp) override;
    void paint(HDC dc, const RECT& client) override;
    layout::Size content_size(const layout::Scale& scale) override;

private:
    Button() = default;
    void set_hover(bool hover);
    std::string text_;
    ButtonLook look_;
    bool hover_ = false, pressed_ = false, space_down_ = false;
};

}  // namespace toolkit
