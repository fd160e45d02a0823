#include "toolkit/label.h"

#include <vector>

namespace toolkit {

Label* Label::create(Frame* parent, CreateArgs args) {
    auto* label = new Label();
    label->fg_ = args.fg;
    label->bg_ = args.bg;
    label->font_ = args.font;
    label->justify_ = args.justify;
    label->text_align_ = args.text_align;
    label->width_chars_ = args.width_chars;
    label->elide_ = args.elide;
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
    if (!width_chars_ && !elide_) request_layout();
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
    if (elide_) size = {0, line_height(font_, scale.dpi)};
    return size;
}

namespace {

// The line itself when it fits in `room`; otherwise its longest start that fits with "…" after it.
// Only the first line of a text of several counts.
std::string fitted(const FontSpec& font, int dpi, std::string_view text, int room) {
    const std::string_view line = text.substr(0, text.find('\n'));
    if (line.size() == text.size() && text_width(font, dpi, line) <= room) return std::string(line);
    // Where each character starts: a cut never falls inside a UTF-8 sequence.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < line.size(); ++i)
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(line.size());
    const auto kept = [&](std::size_t chars) {
        return std::string(line.substr(0, starts[chars])) + "\u2026";
    };
    // The most characters whose start fits, found by halving: widths grow with the characters kept.
    std::size_t low = 0, high = starts.size() - 1;
    while (low < high) {
        const std::size_t mid = (low + high + 1) / 2;
        if (text_width(font, dpi, kept(mid)) <= room) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    return kept(low);
}

}  // namespace

void Label::paint(HDC dc, const RECT& client) {
    const int d = dpi();
    const layout::Edges pad = layout::Scale{d}(node_.pad);
    const int room = client.right - pad.left - pad.right;
    const std::string shown = elide_ ? fitted(font_, d, text_, room) : text_;
    const layout::Size text = measure_text(font_, d, shown);
    int x = pad.left;
    if (text_align_ == layout::Align::center) x += std::max(0, (room - text.width) / 2);
    if (text_align_ == layout::Align::end) x += std::max(0, room - text.width);
    const int y =
        pad.top + std::max(0, (static_cast<int>(client.bottom) - pad.top - pad.bottom - text.height) / 2);
    draw_text(dc, font_, d, shown, x, y, fg_, justify_);
}

}  // namespace toolkit
