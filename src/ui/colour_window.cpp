/*
 * Shows a dialog that colours a set of icon images in a palette colour or a freely mixed one,
 * optionally with a picture on them, and passes the result to a callback. A click, an arrow key or
 * the colour dialog ends in choose(), which stores the colour, moves the ring and Tab stop among
 * the swatches and rebuilds the previews. The coloured images made for the previews are the very
 * ones handed over on confirming, so every change of colour or tick has to go through _redraw().
 * Swatches keep no selection of their own but compare themselves with the window's colour.
 */
#include "ui/colour_window.h"

#include <array>
#include <cstdio>

#include "icon_images/compose.h"
#include "icon_images/crop_view.h"
#include "icon_images/ico.h"
#include "icon_images/resample.h"
#include "icon_images/thumbnail.h"
#include "toolkit/dialogs.h"
#include "toolkit/paint.h"
#include "toolkit/text.h"
#include "ui/crop_editor.h"
#include "ui/flat_btn.h"

namespace ui {

using namespace layout;
using icon_images::Colour;
using icon_images::Image;
using icon_images::PALETTE;

namespace {

constexpr int SWATCH = 30;  // a swatch's side, pixels at 96 DPI
// Also the step of the Up and Down keys, so the rows on screen and the keyboard stay in agreement.
constexpr int PER_ROW = 6;  // two rows of the palette
constexpr int SWATCH_GAP = 4;

Color to_color(Colour c) {
    return Color(c.r, c.g, c.b);
}

// Where a size of SIZES stands among the nine images.
std::size_t index_of_size(int side) {
    // The position found here is used as an index into the coloured images, which therefore have
    // to stand in the order of SIZES.
    for (std::size_t i = 0; i < icon_images::SIZES.size(); ++i)
        if (icon_images::SIZES[i] == side) return i;
    // A side that is not in SIZES falls back to the first image, the one the large preview uses.
    return 0;
}

}  // namespace

// A palette colour gives its name, anything else its hex form: red 255, green 128, blue 0 becomes
// "#ff8000" unless the palette has it.
std::string colour_name(Colour colour) {
    for (const auto& named : PALETTE)
        if (named.colour == colour) return named.name;
    // Room for the hash sign, six hex digits and the terminating null.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
    return text;
}

// ---- Swatch --------------------------------------------------------------------------------------------

Swatch* Swatch::create(Frame* parent, ColourWindow* owner, const icon_images::NamedColour& colour) {
    auto* swatch = new Swatch();
    // Owner and colour are set before the window is made, because painting reads both.
    swatch->owner_ = owner;
    swatch->colour_ = colour;
    swatch->measure_as_leaf();
    swatch->create_own(parent, WS_TABSTOP);
    return swatch;
}

bool Swatch::chosen() const {
    return owner_->colour == colour_.colour;
}

void Swatch::click() {
    // Goes through the window rather than marking this swatch, since the previously chosen one has
    // to lose its ring too.
    owner_->choose(colour_.colour);
}

layout::Size Swatch::content_size(const layout::Scale& scale) {
    return {scale(SWATCH), scale(SWATCH)};
}

void Swatch::paint(HDC dc, const RECT& client) {
    const Scale s{dpi()};
    RECT square = client;
    // The inset leaves room for the ring: at 96 DPI a client area 30 pixels wide gives a 22 pixel
    // square with 4 pixels on each side, and the ring takes a width of 2.
    InflateRect(&square, -s(4), -s(4));
    fill(dc, square, to_color(colour_.colour));
    // The chosen one ringed in the text's colour; the one under the pointer in a quieter one.
    if (chosen()) {
        ring(dc, client, TEXT, std::max(1, s(2)));
    } else if (hover_) {
        ring(dc, client, OVERLAY, std::max(1, s(2)));
    }
    if (shows_focus_cue()) {
        RECT focus = square;
        InflateRect(&focus, -s(3), -s(3));
        // DrawFocusRect combines its dots with what is beneath by XOR, using the text and
        // background colours; white on black makes them invert the swatch, so they show on light
        // and dark colours.
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkColor(dc, RGB(0, 0, 0));
        DrawFocusRect(dc, &focus);
    }
}

LRESULT Swatch::on_message(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SETCURSOR:
            if (LOWORD(lp) == HTCLIENT) {
                SetCursor(LoadCursorW(nullptr, IDC_HAND));
                // TRUE ends the handling here; otherwise default processing could set another
                // pointer.
                return TRUE;
            }
            break;
        case WM_MOUSEMOVE:
            // Windows sends WM_MOUSELEAVE once per request, so tracking is asked for on each
            // entry, and hover_ keeps further moves from asking and repainting again.
            if (!hover_) {
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd(), 0};
                TrackMouseEvent(&track);
                hover_ = true;
                invalidate();
            }
            return 0;
        case WM_MOUSELEAVE:
            hover_ = false;
            invalidate();
            return 0;
        case WM_LBUTTONDOWN:
            // The focus comes along with the click, so that the arrow keys carry on from this
            // swatch.
            SetFocus(hwnd());
            click();
            return 0;
        case WM_GETDLGCODE:
            // The arrows move through the palette; Enter goes on to the default button.
            return DLGC_WANTARROWS;
        case WM_KEYDOWN: {
            if (wp == VK_SPACE) {
                click();
                return 0;
            }
            int step = 0;
            if (wp == VK_LEFT) step = -1;
            if (wp == VK_RIGHT) step = 1;
            if (wp == VK_UP) step = -PER_ROW;
            if (wp == VK_DOWN) step = PER_ROW;
            if (step == 0) break;
            const auto& all = owner_->swatches;
            const int n = static_cast<int>(all.size());
            int here = 0;
            while (here < n && all[static_cast<std::size_t>(here)] != this) ++here;
            // Wraps round at both ends; the added n is needed because % keeps the sign in C++.
            // With twelve swatches, Right from 11 gives 0, and Up from 2 gives -4, then 8.
            Swatch* next = all[static_cast<std::size_t>(((here + step) % n + n) % n)];
            next->focus();
            // Moving the focus also chooses the colour, as arrows do in a radio group.
            next->click();
            return 0;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            invalidate();
            break;
        default:
            break;
    }
    return Widget::on_message(msg, wp, lp);
}

// ---- ColourWindow ----------------------------------------------------------------------------------------

ColourWindow::ColourWindow(Window* parent, std::vector<Image> system, std::optional<Image> picture,
                           Colour initial, bool with_picture, Callback cb)
    : Window({.title = "Colour Icon", .owner = parent, .bg = BG, .pad = {20, 16, 20, 16}}),
      colour(initial),
      picture_var(with_picture && picture.has_value()),
      system_(std::move(system)),
      picture_(std::move(picture)),
      cb_(std::move(cb)) {
    // The close box and Escape take the same way out as Cancel, so the grab is released before the
    // window is destroyed.
    on_close = [this] { _close(); };
    on_escape = [this] { _close(); };

    Frame* top =
        Frame::create(this, {.bg = BG, .axis = Axis::row, .place = {.align = Align::fill, .gap = below(14)}});
    _build_choices(Frame::create(top, {.bg = BG, .place = {.align = Align::start, .gap = on_right(20)}}));
    _build_previews(Frame::create(top, {.bg = BG, .place = {.align = Align::start}}));

    Frame* row = Frame::create(this, {.bg = BG, .axis = Axis::row, .place = {.align = Align::fill}});
    Frame* end = Frame::create(row, {.bg = BG, .axis = Axis::row, .place = {.at_end = true}});
    use_btn = flat_btn(end, "Use this icon", [this] { _confirm(); }, {.accent = true});
    flat_btn(end, "Cancel", [this] { _close(); })->place({.gap = on_left(8)});
    set_default_button(use_btn);

    // Both need the swatches, caption and canvases built above. They run before show() so that the
    // window opens with its previews filled and the only Tab stop among the swatches already set,
    // which is where the first focus goes.
    _update_swatches();
    _redraw();
    show();
    grab_.emplace(hwnd());
}

void ColourWindow::_build_choices(Frame* column) {
    Label::create(column,
                  {.text = "Colour:", .fg = SUBTEXT, .font = font(8), .place = {.align = Align::start}});
    // Each swatch's name shows where the pointer rests on it.
    tooltips_ = CreateWindowExW(
        WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd(), nullptr, GetModuleHandleW(nullptr), nullptr);
    Frame* line = nullptr;
    for (std::size_t i = 0; i < PALETTE.size(); ++i) {
        if (i % PER_ROW == 0)
            line =
                Frame::create(column, {.bg = BG,
                                       .axis = Axis::row,
                                       .place = {.align = Align::start, .gap = above(i ? SWATCH_GAP : 4)}});
        Swatch* swatch = Swatch::create(line, this, PALETTE[i]);
        if (i % PER_ROW) swatch->place({.gap = on_left(SWATCH_GAP)});
        // The list is in reading order, row by row, which the arrow key arithmetic relies on.
        swatches.push_back(swatch);
        // Without a tooltip window the dialog still works, just without names under the pointer.
        if (tooltips_) {
            std::wstring name = widen(PALETTE[i].name);
            TOOLINFOW tool{};
            tool.cbSize = sizeof tool;
            // The tool is identified by the swatch's handle, and the tooltip control subclasses
            // the swatch to see its mouse messages, so none need relaying.
            tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
            tool.hwnd = hwnd();
            tool.uId = reinterpret_cast<UINT_PTR>(swatch->hwnd());
            tool.lpszText = name.data();
            SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        }
    }
    caption = Label::create(column, {.fg = TEXT,
                                     .font = bold_font(10),
                                     .text_align = Align::start,
                                     .width_chars = 10,
                                     .place = {.align = Align::fill, .gap = above(8)}});
    other_btn = flat_btn(column, "Other colour…", [this] { _other_colour(); });
    other_btn->place({.align = Align::start, .gap = above(8)});
    // The box shares its value with picture_var, so colouring() sees the tick directly. Without a
    // picture it is disabled and starts unticked.
    picture_chk = CheckButton::create(column, {.text = "  Put the picture on it",
                                               .variable = picture_var,
                                               .look = check_button_look(),
                                               .on_toggle = [this] { _redraw(); },
                                               .enabled = picture_.has_value(),
                                               .place = {.align = Align::start, .gap = above(14)}});
}

void ColourWindow::_build_previews(Frame* column) {
    Label::create(column, {.text = "Preview (256px)", .fg = SUBTEXT, .font = font(8)});
    pv = Canvas::create(column, {.width = icon_images::PREVIEW_SIZE,
                                 .height = icon_images::PREVIEW_SIZE,
                                 .bg = "#000",
                                 .ring = 1,
                                 .ring_color = OVERLAY,
                                 .place = {.gap = below(8)}});
    Label::create(column,
                  {.text = "Small sizes:", .fg = SUBTEXT, .font = font(8), .place = {.align = Align::start}});
    sm = small_sizes_strip(column);
}

// Each of the two colourings is built on first use and then kept, so changing the colour or
// toggling the picture again does not prepare the images anew.
const icon_images::IconColouring& ColourWindow::colouring() {
    if (picture_var.get() && picture_) {
        if (!pictured_) pictured_.emplace(system_, *picture_);
        return *pictured_;
    }
    if (!plain_) plain_.emplace(system_);
    return *plain_;
}

void ColourWindow::choose(Colour chosen) {
    // Stored first, because both calls below read it.
    colour = chosen;
    _update_swatches();
    _redraw();
}

void ColourWindow::_update_swatches() {
    // Tab comes to the chosen swatch, as to the chosen one of a radio group; to the first when the
    // colour is none of them.
    bool any = false;
    for (Swatch* s : swatches) any = any || s->chosen();
    for (std::size_t i = 0; i < swatches.size(); ++i) {
        const HWND h = swatches[i]->hwnd();
        const bool stop = any ? swatches[i]->chosen() : i == 0;
        // Only the Tab stop bit changes. If the fourth swatch is chosen, it alone keeps the bit;
        // for a mixed colour the first one gets it.
        SetWindowLongPtrW(
            h, GWL_STYLE,
            (GetWindowLongPtrW(h, GWL_STYLE) & ~LONG_PTR{WS_TABSTOP}) | (stop ? WS_TABSTOP : 0));
        InvalidateRect(h, nullptr, FALSE);
    }
}

void ColourWindow::_other_colour() {
    // No answer from the dialog leaves everything as it was. A mixed colour equal to a palette
    // entry rings that swatch, as colours are compared by value.
    if (const auto mixed = ask_colour(this, to_color(colour))) choose({mixed->r, mixed->g, mixed->b});
}

void ColourWindow::_redraw() {
    // Comes first: the previews below and _confirm() all take their images from _icon.
    _icon = colouring().in(colour);
    caption->set_text(colour_name(colour));

    // Emptied first, so that the new image does not pile up on the previous one.
    pv->clear();
    _tp = std::make_shared<const Image>(icon_images::alpha_composite(
        icon_images::_chk(icon_images::PREVIEW_SIZE),
        icon_images::resize(_icon[0], icon_images::PREVIEW_SIZE, icon_images::PREVIEW_SIZE)));
    pv->add_image(_tp, 0, 0);

    // The icon's own small entries, which Windows shows as they are, not the 256 reduced.
    std::array<Image, icon_images::SMALL_PREVIEW_SIZES.size()> small;
    for (std::size_t i = 0; i < small.size(); ++i) {
        const int side = icon_images::SMALL_PREVIEW_SIZES[i];
        small[i] = icon_images::alpha_composite(icon_images::_chk(side), _icon[index_of_size(side)]);
    }
    show_small_sizes(sm, small, _smi);
}

void ColourWindow::_confirm() {
    // The tick counts only when there is a picture, the same condition colouring() goes by.
    const Result result{_icon, colour, picture_var.get() && picture_.has_value()};
    // The callback may destroy this window, and the widget with it; the local watch can still be
    // asked afterwards, while members could not.
    const Watch alive = watch();
    cb_(result);
    if (alive.alive()) _close();
}

void ColourWindow::_close() {
    // The other windows take input again before this one goes, so that its owner is activated.
    grab_.reset();
    // Has to stay last, since the widget is deleted with its handle.
    destroy();
}

}  // namespace ui
