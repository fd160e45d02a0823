#include "toolkit/text_view.h"

#include <algorithm>

namespace toolkit {

namespace {

constexpr int PAD = 3;  // inner margin, pixels at 96 DPI

// Length in bytes of the UTF-8 sequence that starts with `lead`.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

// Splits into pieces that each end after a run of spaces: the points where a line may break.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) {
            end = text.size();
        } else {
            end = text.find_first_not_of(' ', end);
            if (end == std::string::npos) end = text.size();
        }
        out.push_back(text.substr(start, end - start));
        start = end;
    }
    return out;
}

}  // namespace

TextView* TextView::create(Frame* parent, const CreateArgs& args) {
    auto* view = new TextView();
    view->width_chars_ = args.width_chars;
    view->height_lines_ = args.height_lines;
    view->fg_ = args.fg;
    view->bg_ = args.bg;
    view->font_ = args.font;
    view->node_.pad = layout::margin(PAD, PAD);
    view->node_.place = args.place;
    view->measure_as_leaf();
    view->create_own(parent);
    return view;
}

void TextView::append(std::string_view text) {
    text_ += text;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        Paragraph& last = paragraphs_.back();
        last.text += text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        last.wrapped_at = -1;
        if (end == std::string_view::npos) break;
        paragraphs_.push_back({});
        start = end + 1;
    }
    invalidate();
}

layout::Size TextView::content_size(const layout::Scale& scale) {
    return {width_chars_ * char_width(font_, scale.dpi), height_lines_ * line_height(font_, scale.dpi)};
}

int TextView::text_area_width(int dpi) const {
    const layout::Scale s{dpi};
    const int width = rect().width - 2 * s(PAD);
    return width > 0 ? width : width_chars_ * char_width(font_, dpi);
}

void TextView::wrap(Paragraph& p, int width, int dpi) {
    if (p.wrapped_at == width) return;
    p.wrapped_at = width;
    p.lines.clear();
    std::string line;
    for (const std::string& word : words(p.text)) {
        if (line.empty() || text_width(font_, dpi, line + word) <= width) {
            line += word;
        } else {
            p.lines.push_back(line);
            line = word;
        }
        // A word wider than the whole line is broken between characters.
        while (text_width(font_, dpi, line) > width && line.size() > 1) {
            std::size_t cut = 0, next = 0;
            while (next < line.size()) {
                const std::size_t step = sequence_length(static_cast<unsigned char>(line[next]));
                if (cut > 0 && text_width(font_, dpi, line.substr(0, next + step)) > width) break;
                next += step;
                cut = next;
            }
            if (cut >= line.size()) break;
            p.lines.push_back(line.substr(0, cut));
            line = line.substr(cut);
        }
    }
    p.lines.push_back(line);
}

std::vector<std::string> TextView::display_lines() {
    const int d = dpi();
    const int width = text_area_width(d);
    std::vector<std::string> out;
    for (Paragraph& p : paragraphs_) {
        wrap(p, width, d);
        out.insert(out.end(), p.lines.begin(), p.lines.end());
    }
    return out;
}

void TextView::scroll_to(int top) {
    const int total = static_cast<int>(display_lines().size());
    top = std::clamp(top, 0, std::max(0, total - height_lines_));
    if (top == top_) return;
    top_ = top;
    invalidate();
}

void TextView::see_end() {
    const int total = static_cast<int>(display_lines().size());
    scroll_to(total - height_lines_);
}

void TextView::paint(HDC dc, const RECT& client) {
    const int d = dpi();
    const layout::Scale s{d};
    const std::vector<std::string> lines = display_lines();
    const int step = line_height(font_, d);
    IntersectClipRect(dc, s(PAD), s(PAD), client.right - s(PAD), client.bottom - s(PAD));
    int y = s(PAD);
    for (int i = top_; i < static_cast<int>(lines.size()) && y < client.bottom; ++i, y += step)
        draw_text(dc, font_, d, lines[i], s(PAD), y, fg_);
    SelectClipRgn(dc, nullptr);
}

LRESULT TextView::on_message(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_MOUSEWHEEL) {
        const int notches = GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA;
        scroll_to(top_ - 3 * notches);
        return 0;
    }
    return Widget::on_message(msg, wp, lp);
}

}  // namespace toolkit
