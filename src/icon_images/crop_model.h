// The geometry and rendering behind the crop editor: a square viewport onto the source picture that
// is fitted, zoomed, wheeled and dragged, and rendered over a background at any size. It needs no
// window, so all of it is exercised without one.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "icon_images/image.h"

namespace icon_images {

// The side of the square viewport and editor canvas, in pixels.
inline constexpr int EDITOR_SIZE = 320;

class CropModel {
public:
    struct Point {
        double x, y;
    };
    // The pointer and the offset at the last left-button press.
    struct Drag {
        int x, y;
        Point off;
    };

    // Frames `picture` (at least one pixel each way), shared with whoever else holds it: a decoded
    // photograph is the largest thing the program holds, and is never copied.
    explicit CropModel(std::shared_ptr<const Image> picture);
    // Frames `picture`, taken over.
    explicit CropModel(Image picture);

    // The lowest zoom: 10 %, or the fit zoom of a picture too large to show whole at 10 %, so that
    // every picture can be seen whole.
    double lowest_zoom() const;
    // The whole percent at or below the lowest zoom: where the zoom slider begins (0 for a picture
    // more than 32000 pixels long).
    int lowest_percent() const;

    // Fits the whole picture into the viewport, centred; returns the zoom in whole percent.
    int _center();
    // Zooms to p percent, but not below the lowest zoom, about the view centre.
    void _zc(int p);
    // Begins a drag at pointer (x, y), in viewport pixels.
    void _ds(int x, int y);
    // Continues the drag from its anchor with the current zoom; whether the offset changed (it
    // cannot before the first _ds).
    bool _dm(int x, int y);
    // One wheel step from the zoom as it is (×1.1 for a positive delta, else ×0.9; within the lowest
    // zoom and 5.0) about the view centre; returns the zoom in whole percent.
    int _mw(int delta);
    // What the viewport shows, over the background of _bg, as a size × size RGBA image.
    Image _crop(int size = 256) const;

private:
    std::shared_ptr<const Image> picture_;

public:
    const Image& _src;   // the picture, *picture_
    double _zoom = 1.0;  // viewport pixels per source pixel
    Point _off{0, 0};    // source point at the viewport's top-left corner
    std::optional<Drag> _drag;
    std::string _bg = "transparent";  // "transparent", "white", "black" or "circle"
};

// Where the crop editor, as it opens on a picture of `picture` size, lays it on its canvas: fitted,
// the zoom cut to the slider's whole percent within its range (from the picture's lowest zoom to
// 500). That zoom is at most the fit, so the whole picture shows, resized to width × height at
// (x, y) on the EDITOR_SIZE canvas. A picture too large to show whole at 10 % is thus whole too.
struct OpenedFraming {
    int x, y, width, height;
};
OpenedFraming opened_framing(Size picture);

// The editor's render finished from the picture already resized as `framing` says: laid at its place
// over `background` (as CropModel::_bg), cut to the circle for "circle", and brought to size × size,
// exactly as CropModel::_crop renders it.
Image finish_framing(const Image& resized, const OpenedFraming& framing, const std::string& background,
                     int size);

// The picture framed as the crop editor frames it when it is confirmed at once (opened_framing), over
// `background`.
Image framed_as_opened(ImageView picture, const std::string& background = "transparent", int size = 256);

}  // namespace icon_images
