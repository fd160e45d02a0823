#include "toolkit/label.h"

namespace toolkit {

Label* Label::create(Frame* parent, CreateArgs args) {
    auto* label = new Label();
    label->fg_ = args.fg;
    label->bg_ = args.bg;
    label->font_ = args.font;
    label->justify_ = args.justify;
    label->text_align_ = args.text_align;
    label->width_chars_ = args.width_chars;
    label->text_ = args.variable ? args.variable->get() : std::move(args.text);
    label->node_.pad = args.pad;
    label->node_.place = args.place;
    label->measure_as_leaf();
    label->create_own(parent);
    if (args.variable) {
        label->binding_ =
            args.variable->subscribe([label](const std::string& text) { label->set_text(text); });
    }
    return label;
}

void Label::set_text(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    invalidate();
    if (!width_chars_) request_layout();
}

void Label::set_fg(Color fg) {
    fg_ = fg;
    invalidate();
}

Color Label::background() const {
    return bg_ ? *bg_ : Widget::background();
}

layout::Size Label::content_size(const layout::Scale& scale) {
    layout::Size size = measure_text(font_, scale.dpi, text_);
    // An empty label keeps the height of one line, as an empty line of text would.
    if (size.height == 0 || text_.empty()) size.height = line_height(font_, scale.dpi);
    if (width_chars_) size.width = *width_chars_ * char_width(font_, scale.dpi);
    return size;
}

void Label::paint(HDC dc, const RECT& client) {
    const int d = dpi();
    const layout::Edges pad = layout::Scale{d}(node_.pad);
    const layout::Size text = measure_text(font_, d, text_);
    const int room = client.right - pad.left - pad.right;
    int x = pad.left;
    if (text_align_ == layout::Align::center) x += std::max(0, (room - text.width) / 2);
    if (text_align_ == layout::Align::end) x += std::max(0, room - text.width);
    const int y =
        pad.top + std::max(0, (static_cast<int>(client.bottom) - pad.top - pad.bottom - text.height) / 2);
    draw_text(dc, font_, d, text_, x, y, fg_, justify_);
}

}  // namespace toolkit
