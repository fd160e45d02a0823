// A label: one or more lines of text in a colour and a font, on its container's background unless
// it has its own.
#pragma once

#include "toolkit/text.h"
#include "toolkit/widget.h"

namespace toolkit {

class Label : public Widget {
public:
    struct CreateArgs {
        std::string text{};
        // When given, the label shows the variable's text and follows its changes.
        std::optional<StringVar> variable{};
        Color fg = WINDOW_TEXT;
        std::optional<Color> bg{};  // the container's when absent
        FontSpec font = toolkit::font(10);
        // Lines of several are left-justified; where the label is wider than its text (it fills the
        // width), the text sits by `text_align` (start: "text at the left").
        Justify justify = Justify::left;
        layout::Align text_align = layout::Align::center;
        // When given, the label is this many characters ("0") wide whatever its text, so that a
        // changing text does not make its window lay itself out again.
        std::optional<int> width_chars{};
        // One line that asks for no width of its own: it shows what fits of its text in the room it
        // is given (it fills its row) and ends the rest with "…".
        bool elide = false;
        layout::Edges pad{};  // inner margin
        layout::Place place{};
    };
    static Label* create(Frame* parent, CreateArgs args);

    const std::string& text() const { return text_; }
    void set_text(std::string text);
    Color fg() const { return fg_; }
    void set_fg(Color fg);
    const FontSpec& font() const { return font_; }
    Color background() const override;

protected:
    void paint(HDC dc, const RECT& client) override;
    layout::Size content_size(const layout::Scale& scale) override;

private:
    Label() = default;
    std::string text_;
    std::shared_ptr<void> binding_;
    Color fg_;
    std::optional<Color> bg_;
    FontSpec font_;
    Justify justify_ = Justify::left;
    layout::Align text_align_ = layout::Align::center;
    std::optional<int> width_chars_;
    bool elide_ = false;
};

}  // namespace toolkit
