// The geometry and rendering behind the crop editor: a square viewport onto the source picture that
// is fitted, zoomed, wheeled and dragged, and rendered over a background at any size. It needs no
// window, so all of it is exercised without one.
#pragma once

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

    // The source becomes a copy of `picture` (at least one pixel each way).
    explicit CropModel(ImageView picture);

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

    Image _src;
    double _zoom = 1.0;  // viewport pixels per source pixel
    Point _off{0, 0};    // source point at the viewport's top-left corner
    std::optional<Drag> _drag;
    std::string _bg = "transparent";  // "transparent", "white", "black" or "circle"
};

// The picture framed as the crop editor frames it when it is confirmed at once: fitted, the zoom
// cut to the slider's whole percent within its range (from the picture's lowest zoom to 500), over
// `background`. A picture too large to show whole at 10 % is thus whole too.
Image framed_as_opened(ImageView picture, const std::string& background = "transparent", int size = 256);

}  // namespace icon_images
