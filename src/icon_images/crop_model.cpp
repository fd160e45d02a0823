#include "icon_images/crop_model.h"

#include <algorithm>

#include "icon_images/compose.h"
#include "icon_images/resample.h"

namespace icon_images {
namespace {

constexpr double half_view = EDITOR_SIZE / 2.0;

double fit_zoom(const Image& src) {
    return std::min(EDITOR_SIZE / double(src.width()), EDITOR_SIZE / double(src.height()));
}

}  // namespace

CropModel::CropModel(ImageView picture) : _src(picture) {}

double CropModel::lowest_zoom() const {
    // The very value _center gives, so that zooming out all the way is exactly the fit.
    return std::min(0.1, fit_zoom(_src));
}

int CropModel::lowest_percent() const {
    return int(lowest_zoom() * 100);
}

int CropModel::_center() {
    double sw = _src.width(), sh = _src.height();
    _zoom = fit_zoom(_src);
    _off = {(sw - EDITOR_SIZE / _zoom) / 2, (sh - EDITOR_SIZE / _zoom) / 2};
    return int(_zoom * 100);
}

void CropModel::_zc(int p) {
    Point centre{_off.x + half_view / _zoom, _off.y + half_view / _zoom};
    _zoom = std::max(lowest_zoom(), p / 100.0);
    _off = {centre.x - half_view / _zoom, centre.y - half_view / _zoom};
}

void CropModel::_ds(int x, int y) {
    _drag = Drag{x, y, _off};
}

bool CropModel::_dm(int x, int y) {
    if (!_drag) return false;
    const Point off{_drag->off.x + (_drag->x - x) / _zoom, _drag->off.y + (_drag->y - y) / _zoom};
    // A motion back to where the offset already is changes nothing, and needs no redraw.
    const bool changed = off.x != _off.x || off.y != _off.y;
    _off = off;
    return changed;
}

int CropModel::_mw(int delta) {
    double step = delta > 0 ? 1.1 : 0.9;
    double zoom = std::max(lowest_zoom(), std::min(5.0, _zoom * step));
    Point centre{_off.x + half_view / _zoom, _off.y + half_view / _zoom};
    _zoom = zoom;
    _off = {centre.x - half_view / _zoom, centre.y - half_view / _zoom};
    return int(_zoom * 100);
}

Image CropModel::_crop(int size) const {
    double x0 = _off.x, y0 = _off.y, x1 = x0 + EDITOR_SIZE / _zoom, y1 = y0 + EDITOR_SIZE / _zoom;
    Rgba fill = _bg == "white"   ? Rgba{255, 255, 255, 255}
                : _bg == "black" ? Rgba{0, 0, 0, 255}
                                 : Rgba{0, 0, 0, 0};
    Image canvas(EDITOR_SIZE, EDITOR_SIZE, fill);

    // The part of the viewport that lies on the picture.
    double sx0 = std::max(0.0, x0), sy0 = std::max(0.0, y0);
    double sx1 = std::min(double(_src.width()), x1), sy1 = std::min(double(_src.height()), y1);
    if (sx1 > sx0 && sy1 > sy0) {
        ImageView region = crop(_src, {sx0, sy0, sx1, sy1});
        // Placed and sized from the real-valued box, not from the whole-pixel region.
        int px = int((sx0 - x0) * _zoom), py = int((sy0 - y0) * _zoom);
        int pw = std::max(1, int((sx1 - sx0) * _zoom)), ph = std::max(1, int((sy1 - sy0) * _zoom));
        paste(canvas, resize(region, pw, ph), px, py);
    }

    if (_bg == "circle") {
        Mask inside(EDITOR_SIZE, EDITOR_SIZE, 0);
        fill_ellipse(inside, 0, 0, EDITOR_SIZE - 1, EDITOR_SIZE - 1, 255);
        Image cut(EDITOR_SIZE, EDITOR_SIZE);
        paste(cut, canvas, 0, 0, inside);
        canvas = std::move(cut);
    }
    if (size == EDITOR_SIZE) return canvas;  // moved, not copied
    return resize(canvas, size, size);
}

Image framed_as_opened(ImageView picture, const std::string& background, int size) {
    CropModel model(picture);
    model._zc(std::clamp(model._center(), model.lowest_percent(), 500));
    model._bg = background;
    return model._crop(size);
}

}  // namespace icon_images
