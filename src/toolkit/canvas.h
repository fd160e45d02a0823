// A canvas of image and text items, drawn in order over its background, with an optional ring
// around it. Coordinates are pixels at 96 DPI from the top-left of the area inside the ring.
#pragma once

#include <memory>

#include "icon_images/image.h"
#include "toolkit/text.h"
#include "toolkit/widget.h"

namespace toolkit {

// Which point of an item its coordinates give: its top-left corner, its centre, or the middle of
// its left edge.
enum class Anchor { nw, center, w };

class Canvas : public Widget {
public:
    struct CreateArgs {
        int width = 100, height = 100;
        Color bg = FIELD_BG;
        int ring = 0;  // thickness of the ring (border or highlight) around the area
        Color ring_color = BORDER;
        const wchar_t* cursor = IDC_ARROW;
        layout::Place place{};
    };
    static Canvas* create(Frame* parent, const CreateArgs& args);

    class Bitmap;  // an image item made ready for the screen once, when it is added
    struct Item {
        enum class Kind { image, text } kind;
        int x, y;
        Anchor anchor;
        std::shared_ptr<const icon_images::Image> image;  // image items
        std::shared_ptr<const Bitmap> bitmap;
        std::string text;  // text items
        Color fg;
        FontSpec font;
    };

    // Shows the image for as long as the item stays; the caller may keep it too (it is not copied).
    void add_image(std::shared_ptr<const icon_images::Image> image, int x, int y, Anchor anchor = Anchor::nw);
    void add_text(std::string text, int x, int y, Color fg, FontSpec font, Anchor anchor = Anchor::center);
    void clear();
    const std::vector<Item>& items() const { return items_; }
    Color background() const override { return bg_; }

    // Pointer events, in the canvas's coordinates. Motions that queued up while the program was
    // busy arrive as one, at the latest position, so that the work done for each never lags behind.
    std::function<void(int x, int y)> on_press;
    std::function<void(int x, int y)> on_drag;  // moves with the left button held
    std::function<void(int delta)> on_wheel;    // the wheel's delta, WHEEL_DELTA a notch

protected:
    LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;
    void paint(HDC dc, const RECT& client) override;
    layout::Size content_size(const layout::Scale& scale) override;

private:
    Canvas() = default;
    POINT to_canvas(LPARAM lp) const;

    int width_ = 0, height_ = 0, ring_ = 0;
    Color bg_, ring_color_;
    const wchar_t* cursor_ = IDC_ARROW;
    std::vector<Item> items_;
    bool dragging_ = false;
};

}  // namespace toolkit
