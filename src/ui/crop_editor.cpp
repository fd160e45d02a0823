#include "ui/crop_editor.h"

#include <cstdio>
#include <string>

#include "icon_images/crop_view.h"
#include "toolkit/check.h"
#include "ui/flat_btn.h"

namespace ui {

using namespace layout;
using icon_images::EDITOR_SIZE;
using icon_images::Image;

namespace {

using icon_images::PREVIEW_SIZE;
constexpr auto SMALL_SIZES = icon_images::SMALL_PREVIEW_SIZES;
constexpr int STRIP_HEIGHT = 52;
constexpr FontSpec STRIP_FONT = font(7);

std::string size_text(int s) {
    return std::to_string(s) + "px";
}

// The strip holds the three previews from x = 4 on, each followed by its text and 28 pixels on from
// the end of the preview; it is wide enough for the last text to end 4 pixels inside it.
int strip_width() {
    int x = 4, right = 0;
    for (int s : SMALL_SIZES) {
        right = x + s + 2 + text_width(STRIP_FONT, 96, size_text(s));
        x += s + 28;
    }
    return right + 4;
}

}  // namespace

Canvas* small_sizes_strip(Frame* parent) {
    return Canvas::create(parent,
                          {.width = strip_width(), .height = STRIP_HEIGHT, .bg = "#2a2a3e", .ring = 0});
}

void show_small_sizes(Canvas* strip, std::span<const Image> images,
                      std::vector<std::shared_ptr<const Image>>& held) {
    strip->clear();
    held.clear();
    int x = 4;
    for (std::size_t i = 0; i < SMALL_SIZES.size(); ++i) {
        const int s = SMALL_SIZES[i];
        held.push_back(std::make_shared<const Image>(images[i]));
        strip->add_image(held.back(), x, STRIP_HEIGHT / 2, Anchor::w);
        strip->add_text(size_text(s), x + s + 2, 42, SUBTEXT, STRIP_FONT, Anchor::w);
        x += s + 28;
    }
}

CropEditor::CropEditor(Window* parent, Image picture, Callback cb)
    : CropEditor(parent, std::make_shared<const Image>(std::move(picture)), std::move(cb)) {}

CropEditor::CropEditor(Window* parent, std::shared_ptr<const Image> picture, Callback cb)
    : Window({.title = "Edit Icon — Drag to pan  |  Scroll to zoom",
              .owner = parent,
              .bg = BG,
              .pad = {20, 16, 20, 16}}),
      model(std::move(picture)),
      _cb(std::move(cb)) {
    on_close = [this] { _close(); };
    on_escape = [this] { _close(); };
    _build_top_row();
    _build_zoom_row();
    _build_button_row();
    show();
    grab_.emplace(hwnd());
    // Fitted, whole: the slider, built at 100, reports where it ends up once this has finished, and
    // its lower end is the fit zoom of a picture too large to show whole at 10 %.
    zsl->set(model._center());
    _redraw();
}

void CropEditor::_build_top_row() {
    Frame* top =
        Frame::create(this, {.bg = BG, .axis = Axis::row, .place = {.align = Align::fill, .gap = below(10)}});

    Frame* left = Frame::create(top, {.bg = BG, .place = {.align = Align::start, .gap = on_right(16)}});
    Label::create(left, {.text = "Drag to pan  |  Scroll to zoom", .fg = SUBTEXT, .font = font(8)});
    cv = Canvas::create(left, {.width = EDITOR_SIZE,
                               .height = EDITOR_SIZE,
                               .bg = "#000",
                               .ring = 2,
                               .ring_color = ACCENT,
                               .cursor = IDC_SIZEALL});
    cv->on_press = [this](int x, int y) { model._ds(x, y); };
    cv->on_drag = [this](int x, int y) {
        if (model._dm(x, y)) _redraw();
    };
    cv->on_wheel = [this](int delta) { _mw(delta); };

    Frame* right = Frame::create(top, {.bg = BG, .place = {.align = Align::start}});
    Label::create(right, {.text = "Preview (256px)", .fg = SUBTEXT, .font = font(8)});
    pv = Canvas::create(right, {.width = PREVIEW_SIZE,
                                .height = PREVIEW_SIZE,
                                .bg = "#000",
                                .ring = 1,
                                .ring_color = OVERLAY,
                                .place = {.gap = below(8)}});
    Label::create(right,
                  {.text = "Small sizes:", .fg = SUBTEXT, .font = font(8), .place = {.align = Align::start}});
    sm = small_sizes_strip(right);
    Label::create(right, {.text = "Background:",
                          .fg = SUBTEXT,
                          .font = font(8),
                          .place = {.align = Align::start, .gap = above(10) + below(2)}});
    const RadioButton::Look look{
        .fg = TEXT, .bg = BG, .indicator = SURFACE, .active_fg = TEXT, .active_bg = BG, .font = font(9)};
    const std::pair<const char*, const char*> choices[] = {
        {"transparent", "Transparent"}, {"white", "White"}, {"black", "Black"}, {"circle", "Circle crop"}};
    for (const auto& [value, text] : choices) {
        RadioButton::create(right, {.text = text,
                                    .variable = _bg,
                                    .value = value,
                                    .look = look,
                                    .on_select =
                                        [this] {
                                            model._bg = _bg.get();
                                            _redraw();
                                        },
                                    .place = {.align = Align::start}});
    }
}

void CropEditor::_build_zoom_row() {
    Frame* row =
        Frame::create(this, {.bg = BG, .axis = Axis::row, .place = {.align = Align::fill, .gap = below(12)}});
    Label::create(row, {.text = "Zoom:", .fg = TEXT, .font = font(10)});
    zsl = Slider::create(row, {.from = model.lowest_percent(),
                               .to = 500,
                               .value = 100,
                               .length = 100,
                               .bg = BG,
                               .fg = TEXT,
                               .trough = SURFACE,
                               .place = {.align = Align::center, .gap = on_both_sides(8), .share = 1}});
    zsl->on_change = [this](int p) { _zc(p); };
    zlb = Label::create(row, {.text = "100%", .fg = ACCENT, .font = bold_font(10), .width_chars = 5});
}

void CropEditor::_build_button_row() {
    Frame* row = Frame::create(this, {.bg = BG, .axis = Axis::row, .place = {.align = Align::fill}});
    flat_btn(row, "Fit", [this] { _fit(); })->place({.gap = on_right(8)});
    // The two at the right edge stand in a row of their own, so that Tab meets them in the order
    // they are seen: Use this icon, then Cancel.
    Frame* end = Frame::create(row, {.bg = BG, .axis = Axis::row, .place = {.at_end = true}});
    Button* use = flat_btn(end, "Use this icon", [this] { _confirm(); }, {.accent = true});
    flat_btn(end, "Cancel", [this] { _close(); })->place({.gap = on_left(8)});
    set_default_button(use);
}

void CropEditor::_zc(int p) {
    model._zc(p);
    zlb->set_text(zoom_text(p));
    _redraw();
}

void CropEditor::_mw(int delta) {
    const int p = model._mw(delta);
    zsl->set(p);
    zlb->set_text(zoom_text(p));
    _redraw();
}

void CropEditor::_fit() {
    const int p = model._center();
    zsl->set(p);
    // Below 10 % the label shows the zoom itself, which the slider may not move to tell (after a
    // wheel step within one whole percent).
    if (model._zoom < 0.1) zlb->set_text(zoom_text(p));
    _redraw();
}

std::string CropEditor::zoom_text(int p) const {
    if (model._zoom >= 0.1) return std::to_string(p) + "%";
    // A whole percent would be a coarse lie down here ("2%" for 2.67 %).
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", model._zoom * 100);
    return text;
}

void CropEditor::_confirm() {
    const Image result = model._crop(256);
    const Watch alive = watch();
    _cb(result);
    // The window closes only once the callback has returned.
    if (alive.alive()) _close();
}

void CropEditor::_redraw() {
    icon_images::CropView view = icon_images::render_crop_view(model);
    const auto shared = [](Image& image) { return std::make_shared<const Image>(std::move(image)); };

    cv->clear();
    _te = shared(view.editor);
    cv->add_image(_te, 0, 0);

    pv->clear();
    _tp = shared(view.preview);
    pv->add_image(_tp, 0, 0);

    show_small_sizes(sm, view.small, _smi);
}

void CropEditor::_close() {
    // The other windows take input again before this one goes, so that its owner is activated.
    grab_.reset();
    destroy();
}

}  // namespace ui
