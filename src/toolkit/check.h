// Check buttons and radio buttons in the theme's colours: an indicator (box or circle) in its own
// fill, then the text; the whole widget toggles or selects when clicked or with Space.
//
// Radio buttons of one variable side by side in a container are a group, as in a dialog: Tab stops
// at the chosen one only, and the arrow keys move through the group, choosing as they go.
#pragma once

#include "toolkit/text.h"
#include "toolkit/widget.h"

namespace toolkit {

// What the two have in common: the indicator, the text and the active colours.
class Choice : public Widget {
public:
    struct Look {
        Color fg = WINDOW_TEXT, bg = WINDOW_BG;
        Color indicator = FIELD_BG;
        Color active_fg = WINDOW_TEXT, active_bg = WINDOW_BG;
        FontSpec font = toolkit::font(10);
    };

    const std::string& text() const { return text_; }
    const Look& look() const { return look_; }
    bool active() const { return hover_; }
    Color background() const override { return hover_ ? look_.active_bg : look_.bg; }
    virtual bool selected() const = 0;
    // What a click does.
    virtual void click() = 0;

protected:
    Choice() = default;
    void init(std::string text, const Look& look, const layout::Place& place);
    LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;
    void paint(HDC dc, const RECT& client) override;
    layout::Size content_size(const layout::Scale& scale) override;
    virtual bool round() const = 0;

private:
    std::string text_;
    Look look_;
    bool hover_ = false;
};

class CheckButton : public Choice {
public:
    struct CreateArgs {
        std::string text{};
        BoolVar variable{};
        Look look{};
        std::function<void()> on_toggle{};
        bool enabled = true;
        layout::Place place{};
    };
    static CheckButton* create(Frame* parent, CreateArgs args);

    std::function<void()> on_toggle;
    BoolVar& variable() { return variable_; }
    bool selected() const override { return variable_.get(); }
    void click() override;

protected:
    bool round() const override { return false; }

private:
    CheckButton() = default;
    BoolVar variable_;
    std::shared_ptr<void> binding_;
};

class RadioButton : public Choice {
public:
    struct CreateArgs {
        std::string text{};
        StringVar variable{};  // shared by the group
        std::string value{};   // the group's value while this one is chosen
        Look look{};
        std::function<void()> on_select{};
        layout::Place place{};
    };
    static RadioButton* create(Frame* parent, CreateArgs args);

    std::function<void()> on_select;
    bool selected() const override { return variable_.get() == value_; }
    void click() override;

protected:
    bool round() const override { return true; }
    LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    RadioButton() = default;
    // The radio buttons of the group, in order, this one among them.
    std::vector<RadioButton*> group() const;
    void update_tab_stops();
    void step(int direction);
    StringVar variable_;
    std::string value_;
    std::shared_ptr<void> binding_;
};

}  // namespace toolkit
