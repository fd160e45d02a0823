// A single-line entry: the native edit control (it brings real text editing) in a flat host of the
// entry's background, with extra room above and below the text.
#pragma once

#include "toolkit/text.h"
#include "toolkit/widget.h"

namespace toolkit {

class Entry : public Widget {
public:
    struct CreateArgs {
        StringVar variable{};
        int width_chars = 20;  // as wide as this many "0"
        bool read_only = false;
        Color fg = WINDOW_TEXT, bg = FIELD_BG;
        FontSpec font = toolkit::font(10);
        int extra_height = 5;  // above and below the text, pixels at 96 DPI
        layout::Place place{};
    };
    static Entry* create(Frame* parent, CreateArgs args);

    StringVar& variable() { return variable_; }
    std::string text() const { return variable_.get(); }
    void set_text(const std::string& text) { variable_.set(text); }
    bool read_only() const { return read_only_; }
    void set_read_only(bool read_only);
    HWND edit() const { return edit_; }
    Color fg() const { return fg_; }
    Color background() const override { return bg_; }

protected:
    LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;
    layout::Size content_size(const layout::Scale& scale) override;
    void laid_out() override;

private:
    Entry() = default;
    void show_caret();
    static LRESULT CALLBACK edit_proc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

    StringVar variable_;
    std::shared_ptr<void> binding_;
    HWND edit_ = nullptr;
    int width_chars_ = 20;
    int extra_height_ = 5;
    bool read_only_ = false;
    bool updating_ = false;
    Color fg_, bg_;
    FontSpec font_;
    HBITMAP caret_ = nullptr;
};

}  // namespace toolkit
