#include "toolkit/canvas.h"

#include <windowsx.h>

#include "toolkit/paint.h"

namespace toolkit {

Canvas* Canvas::create(Frame* parent, const CreateArgs& args) {
    auto* canvas = new Canvas();
    canvas->width_ = args.width;
    canvas->height_ = args.height;
    canvas->ring_ = args.ring;
    canvas->bg_ = args.bg;
    canvas->ring_color_ = args.ring_color;
    canvas->cursor_ = args.cursor;
    canvas->node_.pad = layout::margin(args.ring, args.ring);
    canvas->node_.place = args.place;
    canvas->measure_as_leaf();
    canvas->create_own(parent);
    return canvas;
}

void Canvas::add_image(const icon_images::Image& image, int x, int y, Anchor anchor) {
    items_.push_back(
        {Item::Kind::image, x, y, anchor, std::make_shared<icon_images::Image>(image), {}, {}, {}});
    invalidate();
}

void Canvas::add_text(std::string text, int x, int y, Color fg, FontSpec font, Anchor anchor) {
    items_.push_back({Item::Kind::text, x, y, anchor, nullptr, std::move(text), fg, font});
    invalidate();
}

void Canvas::clear() {
    items_.clear();
    invalidate();
}

layout::Size Canvas::content_size(const layout::Scale& scale) {
    return {scale(width_), scale(height_)};
}

namespace {

// The item's top-left corner for its anchor.
POINT top_left(int x, int y, int w, int h, Anchor anchor) {
    switch (anchor) {
        case Anchor::center:
            return {x - w / 2, y - h / 2};
        case Anchor::w:
            return {x, y - h / 2};
        default:
            return {x, y};
    }
}

void draw_image(HDC dc, const icon_images::Image& image, int x, int y, int w, int h) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), image.width(), -image.height(), 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib) return;
    // Premultiplied BGRA, as AlphaBlend takes it.
    auto* out = static_cast<std::uint8_t*>(bits);
    for (int row = 0; row < image.height(); ++row) {
        for (int col = 0; col < image.width(); ++col, out += 4) {
            const icon_images::Rgba p = image.at(col, row);
            out[0] = static_cast<std::uint8_t>((p.b * p.a + 127) / 255);
            out[1] = static_cast<std::uint8_t>((p.g * p.a + 127) / 255);
            out[2] = static_cast<std::uint8_t>((p.r * p.a + 127) / 255);
            out[3] = p.a;
        }
    }
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, dib);
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc, x, y, w, h, source, 0, 0, image.width(), image.height(), blend);
    SelectObject(source, old);
    DeleteDC(source);
    DeleteObject(dib);
}

}  // namespace

void Canvas::paint(HDC dc, const RECT& client) {
    const int d = dpi();
    const layout::Scale s{d};
    const int inset = s(ring_);
    ring(dc, client, ring_color_, inset);
    IntersectClipRect(dc, inset, inset, client.right - inset, client.bottom - inset);
    for (const Item& item : items_) {
        if (item.kind == Item::Kind::image) {
            const int w = s(item.image->width()), h = s(item.image->height());
            const POINT at = top_left(s(item.x), s(item.y), w, h, item.anchor);
            draw_image(dc, *item.image, inset + at.x, inset + at.y, w, h);
        } else {
            const layout::Size size = measure_text(item.font, d, item.text);
            const POINT at = top_left(s(item.x), s(item.y), size.width, size.height, item.anchor);
            draw_text(dc, item.font, d, item.text, inset + at.x, inset + at.y, item.fg);
        }
    }
    SelectClipRgn(dc, nullptr);
}

POINT Canvas::to_canvas(LPARAM lp) const {
    const layout::Scale s{dpi()};
    const int inset = s(ring_);
    // Back to pixels at 96 DPI.
    return {MulDiv(GET_X_LPARAM(lp) - inset, 96, s.dpi), MulDiv(GET_Y_LPARAM(lp) - inset, 96, s.dpi)};
}

LRESULT Canvas::on_message(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SETCURSOR:
            if (LOWORD(lp) == HTCLIENT) {
                SetCursor(LoadCursorW(nullptr, cursor_));
                return TRUE;
            }
            break;
        case WM_LBUTTONDOWN: {
            dragging_ = true;
            SetFocus(hwnd());  // the wheel goes to the focused window
            SetCapture(hwnd());
            const POINT p = to_canvas(lp);
            if (on_press) on_press(p.x, p.y);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (dragging_ && (wp & MK_LBUTTON)) {
                const POINT p = to_canvas(lp);
                if (on_drag) on_drag(p.x, p.y);
            }
            return 0;
        case WM_LBUTTONUP:
            dragging_ = false;
            ReleaseCapture();
            return 0;
        case WM_MOUSEWHEEL:
            if (on_wheel) on_wheel(GET_WHEEL_DELTA_WPARAM(wp));
            return 0;
        default:
            break;
    }
    return Widget::on_message(msg, wp, lp);
}

}  // namespace toolkit
