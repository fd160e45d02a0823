// A read-only text of many lines, wrapped at word boundaries and scrolled with the wheel; the
// program sets it or appends to it, the user cannot edit it. Drawn with the text layer, so every
// emoji of a progress line shows.
//
// Its size is width_chars × height_lines, or, with `fit`, follows its text: as wide as the widest
// line and as high as its lines, between the fit's least and most, a longer line wrapped and more
// lines scrolled. With `scroll_bar` a vertical scroll bar (dark on a dark background) shows while
// the text is longer than the view; with `tab_stop` the view takes the focus (Tab, a click), shows
// it with a ring, and the arrows, Page Up/Down and Home/End scroll it.
#pragma once

#include <functional>

#include "toolkit/text.h"
#include "toolkit/widget.h"

namespace toolkit {

class TextView : public Widget {
public:
    // The bounds of a size that follows the text, for the text itself (inside the inner margin; a
    // scroll bar comes out of them). A most of 0 is no bound; where both a count and max_pixels
    // bound it, the smaller holds, and a most smaller than the least wins.
    struct Fit {
        int min_chars = 0, min_lines = 1;
        int max_chars = 0, max_lines = 0;
        // Device pixels at the scale, for a bound that is not a count: a share of the work area, say.
        std::function<layout::Size(const layout::Scale&)> max_pixels{};
    };
    struct CreateArgs {
        std::string text{};
        int width_chars = 72;  // as wide as this many "0"
        int height_lines = 20;
        std::optional<Fit> fit{};  // instead of width_chars × height_lines
        bool scroll_bar = false;
        bool tab_stop = false;
        Color focus_ring = BORDER;
        Color fg = WINDOW_TEXT, bg = FIELD_BG;
        FontSpec font = mono(9);
        layout::Edges pad = layout::margin(3, 3);  // between the edge and the text
        layout::Place place{};
    };
    static TextView* create(Frame* parent, const CreateArgs& args);

    const std::string& text() const { return text_; }
    // Appends at the end; the text ends as it ends ("…\n" leaves an empty last line).
    void append(std::string_view text);
    // Scrolls so that the end is visible.
    void see_end();
    // Scrolls so that this line is the first on display, or as near as the text allows.
    void scroll_to(int top);

    // The lines as wrapped to the widget's width, the first one on display and how many show.
    std::vector<std::string> display_lines();
    int first_visible_line() const { return top_; }
    int visible_line_count() const;
    bool scroll_bar_shown() const { return bar_shown_; }
    Color fg() const { return fg_; }
    const FontSpec& font() const { return font_; }
    Color background() const override { return bg_; }

protected:
    LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;
    void paint(HDC dc, const RECT& client) override;
    layout::Size content_size(const layout::Scale& scale) override;
    void laid_out() override;

private:
    TextView() = default;
    struct Paragraph {
        std::string text;
        std::vector<std::string> lines;  // wrapped
        int wrapped_at = -1;             // the width they were wrapped for
    };
    int line_count(int width, int dpi) const;
    int text_area_width(int dpi) const;
    layout::Size fit_size(const layout::Scale& scale) const;
    void update_scroll_bar(bool text_grew = false);
    bool on_key(WPARAM key);

    std::string text_;
    std::vector<Paragraph> paragraphs_{Paragraph{}};
    int width_chars_ = 72, height_lines_ = 20;
    std::optional<Fit> fit_;
    bool scroll_bar_ = false, tab_stop_ = false, bar_shown_ = false;
    int top_ = 0;
    Color fg_, bg_, focus_ring_;
    FontSpec font_;
    layout::Edges pad_{};
};

}  // namespace toolkit
