// A read-only drop-down list in a flat style: the native combo box (it brings the list, the
// keyboard and the mouse), with its field and its list drawn by us.
#pragma once

#include "toolkit/text.h"
#include "toolkit/widget.h"

namespace toolkit {

class DropDown : public Widget {
public:
    struct CreateArgs {
        std::vector<std::string> values{};
        int width_chars = 20;
        StringVar variable{};  // the text of the current choice
        Color field_bg = FIELD_BG, fg = WINDOW_TEXT, select_bg = FIELD_BG, select_fg = WINDOW_TEXT;
        Color marked_bg = MARK_BG;  // the item under the pointer in the open list
        FontSpec font = toolkit::font(10);
        layout::Place place{};
    };
    static DropDown* create(Frame* parent, CreateArgs args);

    void set_values(std::vector<std::string> values);
    const std::vector<std::string>& values() const { return values_; }
    // The index of the current choice, -1 for none.
    int current() const;
    void set_current(int index);
    StringVar& variable() { return variable_; }
    Color background() const override { return field_bg_; }

    // A choice made by the user.
    std::function<void()> on_select;

protected:
    LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;
    std::optional<LRESULT> on_reflected(UINT msg, WPARAM wp, LPARAM lp) override;
    layout::Size content_size(const layout::Scale& scale) override;
    void laid_out() override;

private:
    DropDown() = default;
    void paint_field();
    void user_chose();

    std::vector<std::string> values_;
    int width_chars_ = 20;
    StringVar variable_;
    std::shared_ptr<void> binding_;
    Color field_bg_, fg_, select_bg_, select_fg_, marked_bg_;
    FontSpec font_;
};

}  // namespace toolkit
