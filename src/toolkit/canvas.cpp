/*
 * Keeps a list of images and texts in coordinates at 96 DPI and scales them to the window's DPI
 * each time it paints. An added image is converted once to a bitmap that the item shares, so
 * painting only stretches and blends it. Changes to the list just ask for a repaint. Mouse input
 * takes the opposite way: to_canvas removes the ring and the scale before the callbacks see a
 * position, so both directions must use the same inset.
 */
#include "toolkit/canvas.h"

#include <windowsx.h>

#include <cstdint>

#include "icon_images/display.h"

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
    // The ring is reserved as padding, because content_size counts only the area inside it.
    canvas->node_.pad = layout::margin(args.ring, args.ring);
    canvas->node_.place = args.place;
    canvas->measure_as_leaf();
    canvas->create_own(parent);
    return canvas;
}

// A 32-bit DIB section holding the image premultiplied, as AlphaBlend takes it.
class Canvas::Bitmap {
public:
    explicit Bitmap(const icon_images::Image& image) : width(image.width()), height(image.height()) {
        BITMAPINFO info{};
        // The negative height makes the rows run from the top down; at 32 bits a pixel they need
        // no padding between them.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        handle = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        // Without a bitmap the object stays usable: draw then shows nothing and the destructor has
        // nothing to free.
        if (!handle) return;
        icon_images::to_premultiplied_bgra(image, static_cast<std::uint8_t*>(bits));
    }
    ~Bitmap() {
        if (handle) DeleteObject(handle);
    }
    // A copy would delete the same handle a second time.
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    void draw(HDC dc, int x, int y, int w, int h) const {
        if (!handle) return;
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, handle);
        // The constant alpha of 255 leaves the transparency to the pixels' own alpha.
        const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        AlphaBlend(dc, x, y, w, h, source, 0, 0, width, height, blend);
        // The bitmap has to leave the DC before it can be deleted, so the old one is put back
        // first.
        SelectObject(source, old);
        DeleteDC(source);
    }

    int width, height;
    HBITMAP handle = nullptr;
};

void Canvas::add_image(std::shared_ptr<const icon_images::Image> image, int x, int y, Anchor anchor) {
    // Made before the image pointer is moved into the item. The image must not be null, as it is
    // dereferenced here.
    auto bitmap = std::make_shared<const Bitmap>(*image);
    items_.push_back({Item::Kind::image, x, y, anchor, std::move(image), std::move(bitmap), {}, {}, {}});
    invalidate();
}

void Canvas::add_text(std::string text, int x, int y, Color fg, FontSpec font, Anchor anchor) {
    items_.push_back({Item::Kind::text, x, y, anchor, nullptr, nullptr, std::move(text), fg, font});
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
            // Halves are cut to whole pixels: a width of 25 centred on x = 50 starts at 38.
            return {x - w / 2, y - h / 2};
        case Anchor::w:
            return {x, y - h / 2};
        default:
            return {x, y};
    }
}

}  // namespace

void Canvas::paint(HDC dc, const RECT& client) {
    const int d = dpi();
    const layout::Scale s{d};
    const int inset = s(ring_);
    ring(dc, client, ring_color_, inset);
    // Set after the ring is drawn, so that items reaching past the inner area are cut off instead
    // of covering it.
    IntersectClipRect(dc, inset, inset, client.right - inset, client.bottom - inset);
    for (const Item& item : items_) {
        if (item.kind == Item::Kind::image) {
            const int w = s(item.image->width()), h = s(item.image->height());
            const POINT at = top_left(s(item.x), s(item.y), w, h, item.anchor);
            item.bitmap->draw(dc, inset + at.x, inset + at.y, w, h);
        } else {
            // Text is measured at the real DPI, so its size is not scaled again as an image's is;
            // its position still is.
            const layout::Size size = measure_text(item.font, d, item.text);
            const POINT at = top_left(s(item.x), s(item.y), size.width, size.height, item.anchor);
            draw_text(dc, item.font, d, item.text, inset + at.x, inset + at.y, item.fg);
        }
    }
    SelectClipRgn(dc, nullptr);
}

POINT Canvas::to_canvas(LPARAM lp) const {
    const layout::Scale s{dpi()};
    // With a ring of 2 at 144 DPI the inset is 3, so a pointer at x = 153 gives (153 - 3) * 96 /
    // 144 = 100. During a drag the result can be negative or beyond the canvas's size.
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
            // With the capture, the motions and the release still arrive here when the pointer
            // leaves the window.
            SetCapture(hwnd());
            const POINT p = to_canvas(lp);
            if (on_press) on_press(p.x, p.y);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (dragging_ && (wp & MK_LBUTTON)) {
                // Only the latest of the motions already waiting counts.
                MSG next;
                while (PeekMessageW(&next, hwnd(), WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE)) {
                    wp = next.wParam;
                    lp = next.lParam;
                }
                // The motion taken last may have been made after the button was let go; it is no
                // longer part of the drag.
                if (!(wp & MK_LBUTTON)) return 0;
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
