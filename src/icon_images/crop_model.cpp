#include "icon_images/crop_model.h"

#include <algorithm>

#include "icon_images/compose.h"
#include "icon_images/resample.h"

namespace icon_images {
namespace {

constexpr double half_view = EDITOR_SIZE / 2.0;

double fit_zoom(Size picture) {
    return std::min(EDITOR_SIZE / double(picture.width), EDITOR_SIZE / double(picture.height));
}

double lowest_zoom_of(Size picture) {
    // The very value of the fit, so that zooming out all the way is exactly the fit.
    return std::min(0.1, fit_zoom(picture));
}

// What the viewport shows: viewport pixels per source pixel, and the source point at its top-left
// corner.
struct View {
    double zoom;
    CropModel::Point off;
};

View fitted(Size picture) {
    const double zoom = fit_zoom(picture);
    return {zoom, {(picture.width - EDITOR_SIZE / zoom) / 2, (picture.height - EDITOR_SIZE / zoom) / 2}};
}

// The view at `zoom` about the same centre.
View zoomed(const View& view, double zoom) {
    const CropModel::Point centre{view.off.x + half_view / view.zoom, view.off.y + half_view / view.zoom};
    return {zoom, {centre.x - half_view / zoom, centre.y - half_view / zoom}};
}

// The part of the view that lies on the picture, as a box of the picture, and where on the canvas,
// at what size, it is drawn; none when the view shows nothing of it.
struct Placement {
    Box box;
    OpenedFraming at;
};

std::optional<Placement> placement(Size picture, const View& view) {
    const double x0 = view.off.x, y0 = view.off.y;
    const double x1 = x0 + EDITOR_SIZE / view.zoom, y1 = y0 + EDITOR_SIZE / view.zoom;
    const double sx0 = std::max(0.0, x0), sy0 = std::max(0.0, y0);
    const double sx1 = std::min(double(picture.width), x1), sy1 = std::min(double(picture.height), y1);
    if (!(sx1 > sx0 && sy1 > sy0)) return std::nullopt;
    // Placed and sized from the real-valued box, not from the whole pixels that crop() takes of it.
    return Placement{{sx0, sy0, sx1, sy1},
                     {int((sx0 - x0) * view.zoom), int((sy0 - y0) * view.zoom),
                      std::max(1, int((sx1 - sx0) * view.zoom)), std::max(1, int((sy1 - sy0) * view.zoom))}};
}

// The render from the shown part already resized (none when nothing shows).
Image finish(const Image* resized, const OpenedFraming& at, const std::string& background, int size) {
    const Rgba fill = background == "white"   ? Rgba{255, 255, 255, 255}
                      : background == "black" ? Rgba{0, 0, 0, 255}
                                              : Rgba{0, 0, 0, 0};
    Image canvas(EDITOR_SIZE, EDITOR_SIZE, fill);
    if (resized) paste(canvas, *resized, at.x, at.y);
    if (background == "circle") {
        Mask inside(EDITOR_SIZE, EDITOR_SIZE, 0);
        fill_ellipse(inside, 0, 0, EDITOR_SIZE - 1, EDITOR_SIZE - 1, 255);
        Image cut(EDITOR_SIZE, EDITOR_SIZE);
        paste(cut, canvas, 0, 0, inside);
        canvas = std::move(cut);
    }
    if (size == EDITOR_SIZE) return canvas;  // moved, not copied
    return resize(canvas, size, size);
}

Size size_of(const Image& picture) {
    return {picture.width(), picture.height()};
}

}  // namespace

CropModel::CropModel(std::shared_ptr<const Image> picture) : picture_(std::move(picture)), _src(*picture_) {}

CropModel::CropModel(Image picture) : CropModel(std::make_shared<const Image>(std::move(picture))) {}

double CropModel::lowest_zoom() const {
    return lowest_zoom_of(size_of(_src));
}

int CropModel::lowest_percent() const {
    return int(lowest_zoom() * 100);
}

int CropModel::_center() {
    const View view = fitted(size_of(_src));
    _zoom = view.zoom;
    _off = view.off;
    return int(_zoom * 100);
}

void CropModel::_zc(int p) {
    const View view = zoomed({_zoom, _off}, std::max(lowest_zoom(), p / 100.0));
    _zoom = view.zoom;
    _off = view.off;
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
    const double step = delta > 0 ? 1.1 : 0.9;
    const View view = zoomed({_zoom, _off}, std::max(lowest_zoom(), std::min(5.0, _zoom * step)));
    _zoom = view.zoom;
    _off = view.off;
    return int(_zoom * 100);
}

Image CropModel::_crop(int size) const {
    const std::optional<Placement> shown = placement(size_of(_src), {_zoom, _off});
    if (!shown) return finish(nullptr, {}, _bg, size);
    const Image resized = resize(crop(_src, shown->box), shown->at.width, shown->at.height);
    return finish(&resized, shown->at, _bg, size);
}

OpenedFraming opened_framing(Size picture) {
    const View fit = fitted(picture);
    const int percent = std::clamp(int(fit.zoom * 100), int(lowest_zoom_of(picture) * 100), 500);
    const View view = zoomed(fit, std::max(lowest_zoom_of(picture), percent / 100.0));
    // At most the fit zoom: the placement always exists and covers the whole picture.
    return placement(picture, view)->at;
}

Image finish_framing(const Image& resized, const OpenedFraming& framing, const std::string& background,
                     int size) {
    return finish(&resized, framing, background, size);
}

Image framed_as_opened(ImageView picture, const std::string& background, int size) {
    const OpenedFraming framing = opened_framing({picture.width(), picture.height()});
    return finish_framing(resize(picture, framing.width, framing.height), framing, background, size);
}

}  // namespace icon_images
