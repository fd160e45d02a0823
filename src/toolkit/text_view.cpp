/*
 * Splits appended text at line feeds into paragraphs, wraps them to the width at hand and draws
 * the resulting lines from top_ down. append() changes the paragraphs and drops their cached
 * wrapping; display_lines() wraps again what no longer matches the width, and scrolling and
 * painting count in its lines. Keys, wheel and scroll bar all end in scroll_to(), which keeps top_
 * within the text. Layout asks content_size() first and calls laid_out() once the handle has its
 * place, because wrapping reads the client area, which the scroll bar narrows.
 */
#include "toolkit/text_view.h"

#include <algorithm>
#include <climits>

#include "toolkit/dpi.h"
#include "toolkit/paint.h"

namespace toolkit {

namespace {

// Length in bytes of the UTF-8 sequence that starts with `lead`.
std::size_t sequence_length(unsigned char lead) {
    // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is
    // 0xE, so three; 0xF0 >> 3 is 0x1E, so four.
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    // A stray continuation byte counts as one, so wrap() moves forward on malformed text too.
    return 1;
}

// Splits into pieces that each end after a run of spaces: the points where a line may break.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // "ab  cd e" gives "ab  ", "cd " and "e": the first space is at 2, the next other character at
    // 4. The pieces joined are the text again; an empty text gives none.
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

// The paragraph as shown `width` pixels wide: whole where it fits, so that its columns stay; else
// broken after the last word that fits, a word wider than the whole line between characters.
std::vector<std::string> wrap(const std::string& text, const FontSpec& font, int dpi, int width) {
    std::vector<std::string> out;
    std::string line;
    for (const std::string& word : words(text)) {
        // An empty line takes a word whatever its width, and the loop below cuts it. Spaces at a
        // word's end count towards the width.
        if (line.empty() || text_width(font, dpi, line + word) <= width) {
            line += word;
        } else {
            out.push_back(line);
            line = word;
        }
        // What is left after the last cut stays in `line`, so the next word can follow it on the
        // same row.
        while (text_width(font, dpi, line) > width && line.size() > 1) {
            std::size_t cut = 0, next = 0;
            while (next < line.size()) {
                const std::size_t step = sequence_length(static_cast<unsigned char>(line[next]));
                // While `cut` is 0 the first character goes in even if it alone is too wide. Each
                // round thus takes off at least one character, and the loop ends whatever the
                // width.
                if (cut > 0 && text_width(font, dpi, line.substr(0, next + step)) > width) break;
                next += step;
                cut = next;
            }
            // A single character of several bytes is left: it stays whole, however wide.
            if (cut >= line.size()) break;
            out.push_back(line.substr(0, cut));
            line = line.substr(cut);
        }
    }
    // An empty paragraph has no words but still gives one empty line, so blank lines keep their
    // height.
    out.push_back(line);
    return out;
}

// Windows 10 draws a control's scroll bar dark in this theme; elsewhere nothing changes.
void use_dark_scroll_bar(HWND hwnd) {
    using SetTheme = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
    // Looked up once, at the first call. The library is not freed, so the pointer stays valid; if
    // library or function is missing it is null and the call is skipped.
    static const auto set_theme = [] {
        HMODULE uxtheme = LoadLibraryW(L"uxtheme.dll");
        return uxtheme ? reinterpret_cast<SetTheme>(
                             reinterpret_cast<void*>(GetProcAddress(uxtheme, "SetWindowTheme")))
                       : nullptr;
    }();
    if (set_theme) set_theme(hwnd, L"DarkMode_Explorer", nullptr);
}

}  // namespace

TextView* TextView::create(Frame* parent, const CreateArgs& args) {
    // The fields are filled before create_own(), because messages reach the view while its handle
    // is being made. If that fails, create_own() deletes the view and throws, so no null comes
    // back.
    auto* view = new TextView();
    view->width_chars_ = args.width_chars;
    view->height_lines_ = args.height_lines;
    view->fit_ = args.fit;
    view->scroll_bar_ = args.scroll_bar;
    view->tab_stop_ = args.tab_stop;
    view->fg_ = args.fg;
    view->bg_ = args.bg;
    view->focus_ring_ = args.focus_ring;
    view->font_ = args.font;
    view->pad_ = args.pad;
    view->node_.pad = args.pad;
    view->node_.place = args.place;
    view->measure_as_leaf();
    view->create_own(parent, (args.tab_stop ? WS_TABSTOP : 0) | (args.scroll_bar ? WS_VSCROLL : 0));
    // The bar is hidden to match bar_shown_, which is false until update_scroll_bar() finds the
    // text too long. The brightness weights add up to 1000: a grey of 127 gives 127000 and gets
    // the dark bar, 128 does not.
    if (args.scroll_bar) {
        ShowScrollBar(view->hwnd(), SB_VERT, FALSE);
        // On a dark background, a dark bar.
        if (args.bg.r * 299 + args.bg.g * 587 + args.bg.b * 114 < 128 * 1000)
            use_dark_scroll_bar(view->hwnd());
    }
    view->append(args.text);
    return view;
}

// The last paragraph is the open line: after "a\nb", a further "c\n" makes "a", "bc" and an empty
// one. text_ keeps the text as given, CRs included.
void TextView::append(std::string_view text) {
    text_ += text;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        // Fetched anew each round, as push_back() may move the paragraphs. The CR is looked for in
        // the joined paragraph, so a CR LF split over two calls is still one line end.
        Paragraph& last = paragraphs_.back();
        last.text += text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        last.wrapped_at = -1;
        if (end == std::string_view::npos) break;
        // A CR LF ends a line as LF does.
        if (!last.text.empty() && last.text.back() == '\r') last.text.pop_back();
        paragraphs_.push_back({});
        start = end + 1;
    }
    if (fit_) request_layout();
    update_scroll_bar(true);
    invalidate();
}

// Wraps for the count alone and stores nothing, since fit_size() tries widths the view may not end
// up with.
int TextView::line_count(int width, int dpi) const {
    int count = 0;
    for (const Paragraph& p : paragraphs_)
        count += p.wrapped_at == width ? static_cast<int>(p.lines.size())
                                       : static_cast<int>(wrap(p.text, font_, dpi, width).size());
    return count;
}

// With 8-pixel columns, 16-pixel lines, max_chars 80, max_lines 20 and a 17-pixel bar, take a text
// whose widest paragraph is 1000 pixels and which wraps to 50 lines: the width is held to 640, 50
// is more than 20, so the text narrows to 623 and the result is 640 by 320.
layout::Size TextView::fit_size(const layout::Scale& scale) const {
    const int d = scale.dpi;
    const int step = line_height(font_, d), column = char_width(font_, d);
    layout::Size most{fit_->max_chars > 0 ? fit_->max_chars * column : INT_MAX,
                      fit_->max_lines > 0 ? fit_->max_lines * step : INT_MAX};
    if (fit_->max_pixels) {
        const layout::Size pixels = fit_->max_pixels(scale);
        most = {std::min(most.width, pixels.width), std::min(most.height, pixels.height)};
    }
    int widest = 0;
    for (const Paragraph& p : paragraphs_) widest = std::max(widest, text_width(font_, d, p.text));
    const int least = fit_->min_chars * column;
    const int fit_lines = std::max(1, most.height / step);
    // std::clamp needs a lower bound no greater than the upper, hence the inner min: a least of
    // 200 with a most of 120 gives 120.
    int width = std::clamp(widest, std::min(least, most.width), most.width);
    int lines = line_count(width, d);
    int bar = 0;
    if (scroll_bar_ && lines > fit_lines) {
        // The bar takes its room from the text's, the most staying the most.
        bar = scroll_bar_width(d);
        width = std::clamp(widest, std::min(least, most.width - bar), most.width - bar);
        lines = line_count(width, d);
    }
    const int shown = std::max(std::min(lines, fit_lines), std::min(fit_->min_lines, fit_lines));
    return {width + bar, shown * step};
}

layout::Size TextView::content_size(const layout::Scale& scale) {
    if (fit_) return fit_size(scale);
    return {width_chars_ * char_width(font_, scale.dpi), height_lines_ * line_height(font_, scale.dpi)};
}

// The client area leaves out a visible scroll bar, so this width shrinks when the bar appears.
// Before the first layout it is empty and width_chars_ stands in.
int TextView::text_area_width(int dpi) const {
    const layout::Edges pad = layout::Scale{dpi}(pad_);
    RECT client{};
    if (hwnd()) GetClientRect(hwnd(), &client);
    const int width = static_cast<int>(client.right) - pad.left - pad.right;
    return width > 0 ? width : width_chars_ * char_width(font_, dpi);
}

// Counts whole lines only: 100 pixels at 16 a line are 6.
int TextView::visible_line_count() const {
    const int d = dpi();
    const layout::Edges pad = layout::Scale{d}(pad_);
    const int height = rect().height - pad.top - pad.bottom;
    if (height <= 0) return fit_ ? std::max(1, fit_->min_lines) : height_lines_;
    return std::max(1, height / line_height(font_, d));
}

std::vector<std::string> TextView::display_lines() {
    const int d = dpi();
    const int width = text_area_width(d);
    std::vector<std::string> out;
    for (Paragraph& p : paragraphs_) {
        if (p.wrapped_at != width) {
            p.lines = wrap(p.text, font_, d, width);
            p.wrapped_at = width;
        }
        out.insert(out.end(), p.lines.begin(), p.lines.end());
    }
    return out;
}

void TextView::update_scroll_bar(bool text_grew) {
    if (!scroll_bar_ || rect().width <= 0) return;
    const int d = dpi();
    const layout::Edges pad = layout::Scale{d}(pad_);
    // Longer than the view at the whole width: then also at the width the bar leaves. A longer text
    // stays so, which spares a long log's every line a wrapping more.
    const bool longer = (text_grew && bar_shown_) ||
                        line_count(rect().width - pad.left - pad.right, d) > visible_line_count();
    if (longer != bar_shown_) {
        bar_shown_ = longer;
        ShowScrollBar(hwnd(), SB_VERT, longer);
    }
    // Counted after the bar was shown or hidden, because that changes the width display_lines()
    // wraps at.
    const int total = static_cast<int>(display_lines().size());
    top_ = std::clamp(top_, 0, std::max(0, total - visible_line_count()));
    if (!bar_shown_) return;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    // The index of the last line, not the count. Windows stops the thumb at nMax - nPage + 1: with
    // 50 lines and 20 visible that is 49 - 20 + 1 = 30, the same limit as for top_.
    info.nMax = std::max(0, total - 1);
    info.nPage = static_cast<UINT>(visible_line_count());
    info.nPos = top_;
    SetScrollInfo(hwnd(), SB_VERT, &info, TRUE);
}

// Here, unlike after append(), the bar may also go away. scroll_to() limits top_ for views without
// a bar too, where update_scroll_bar() returns at once.
void TextView::laid_out() {
    update_scroll_bar();
    scroll_to(top_);
    invalidate();
}

void TextView::scroll_to(int top) {
    const int total = static_cast<int>(display_lines().size());
    top = std::clamp(top, 0, std::max(0, total - visible_line_count()));
    if (top == top_) return;
    top_ = top;
    if (bar_shown_) {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_POS;
        info.nPos = top_;
        SetScrollInfo(hwnd(), SB_VERT, &info, TRUE);
    }
    invalidate();
}

void TextView::see_end() {
    // Asks for one past the last line; scroll_to() clamps it to the highest valid top.
    scroll_to(static_cast<int>(display_lines().size()));
}

void TextView::paint(HDC dc, const RECT& client) {
    const int d = dpi();
    const layout::Edges pad = layout::Scale{d}(pad_);
    const std::vector<std::string> lines = display_lines();
    const int step = line_height(font_, d);
    // A line cut off at the bottom must not run into the margin. The clip is lifted again before
    // the ring, which gets the whole client rectangle.
    IntersectClipRect(dc, pad.left, pad.top, client.right - pad.right, client.bottom - pad.bottom);
    int y = pad.top;
    for (int i = top_; i < static_cast<int>(lines.size()) && y < client.bottom; ++i, y += step)
        draw_text(dc, font_, d, lines[i], pad.left, y, fg_);
    SelectClipRgn(dc, nullptr);
    // With the focus, the keys scroll it: it says so.
    if (tab_stop_ && shows_focus_cue()) ring(dc, client, focus_ring_, std::max(1, layout::Scale{d}(1)));
}

// True means the key was used, even if the text could not move any further.
bool TextView::on_key(WPARAM key) {
    const int page = visible_line_count();
    switch (key) {
        case VK_UP:
            scroll_to(top_ - 1);
            return true;
        case VK_DOWN:
            scroll_to(top_ + 1);
            return true;
        case VK_PRIOR:
            scroll_to(top_ - page);
            return true;
        case VK_NEXT:
            scroll_to(top_ + page);
            return true;
        case VK_HOME:  // with Ctrl too: the text has no caret to go to its line's start
            scroll_to(0);
            return true;
        case VK_END:
            see_end();
            return true;
        default:
            return false;
    }
}

LRESULT TextView::on_message(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_MOUSEWHEEL:
            // Three lines a notch, towards the start for a positive delta. Multiplying first lets
            // a finer wheel's delta of 40 move 3 * 40 / 120 = 1 line.
            scroll_to(top_ - 3 * GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA);
            return 0;
        case WM_VSCROLL: {
            // The bar's arrows, trough and ends do what the keys do (SB_LINEUP to SB_BOTTOM, in order).
            static constexpr WPARAM KEY_FOR[] = {VK_UP, VK_DOWN, VK_PRIOR, VK_NEXT, 0, 0, VK_HOME, VK_END};
            const WORD code = LOWORD(wp);
            if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) {
                SCROLLINFO info{};
                info.cbSize = sizeof info;
                // The thumb's position is read from here because the message itself carries only
                // 16 bits of it, too few for more than 65535 lines.
                info.fMask = SIF_TRACKPOS;
                GetScrollInfo(hwnd(), SB_VERT, &info);
                scroll_to(info.nTrackPos);
            } else if (code < std::size(KEY_FOR) && KEY_FOR[code]) {
                on_key(KEY_FOR[code]);
            }
            return 0;
        }
        case WM_GETDLGCODE:
            // The arrows scroll the text; Tab, Enter and Escape stay the window's.
            if (tab_stop_) return DLGC_WANTARROWS;
            break;
        case WM_KEYDOWN:
            if (tab_stop_ && on_key(wp)) return 0;
            break;
        case WM_LBUTTONDOWN:
            if (!tab_stop_) break;
            SetFocus(hwnd());
            return 0;
        default:
            break;
    }
    return Widget::on_message(msg, wp, lp);
}

}  // namespace toolkit
