// A read-only text of many lines, wrapped at word boundaries and scrolled with the wheel; the
// program appends to it, the user cannot edit it. Drawn with the text layer, so every emoji of a
// progress line shows.
#pragma once

#include "toolkit/text.h"
#include "toolkit/widget.h"

namespace toolkit {

class TextView : public Widget {
public:
    struct CreateArgs {
        int width_chars = 72;  // as wide as this many "0"
        int height_lines = 20;
        Color fg = WINDOW_TEXT, bg = FIELD_BG;
        FontSpec font = mono(9);
        layout::Place place{};
    };
    static TextView* create(Frame* parent, const CreateArgs& args);

    const std::string& text() const { return text_; }
    // Appends at the end; the text ends as it ends ("…\n" leaves an empty last line).
    void append(std::string_view text);
    // Scrolls so that the end is visible.
    void see_end();

    // The lines as wrapped to the widget's width, and the first one on display.
    std::vector<std::string> display_lines();
    int first_visible_line() const { return top_; }
    int visible_line_count() const { return height_lines_; }
    Color fg() const { return fg_; }
    const FontSpec& font() const { return font_; }
    Color background() const override { return bg_; }

protected:
    LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;
    void paint(HDC dc, const RECT& client) override;
    layout::Size content_size(const layout::Scale& scale) override;

private:
    TextView() = default;
    struct Paragraph {
        std::string text;
        std::vector<std::string> lines;  // wrapped
        int wrapped_at = -1;             // the width they were wrapped for
    };
    void wrap(Paragraph& p, int width, int dpi);
    int text_area_width(int dpi) const;
    void scroll_to(int top);

    std::string text_;
    std::vector<Paragraph> paragraphs_{Paragraph{}};
    int width_chars_ = 72, height_lines_ = 20;
    int top_ = 0;
    Color fg_, bg_;
    FontSpec font_;
};

}  // namespace toolkit
