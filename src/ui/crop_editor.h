// CropEditor: the window in which the user frames the chosen picture as a square icon — drag to pan,
// wheel or slider to zoom, Fit, a background, a live preview and the small sizes — and hands the
// 256 × 256 result to the window that opened it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "icon_images/crop_model.h"
#include "toolkit/canvas.h"
#include "toolkit/event_loop.h"
#include "toolkit/label.h"
#include "toolkit/slider.h"
#include "toolkit/widget.h"
#include "ui/theme.h"

namespace ui {

// The strip of small sizes that the crop editor and the colour window show: a canvas in the
// strip's colour, wide enough for the three previews and their texts.
Canvas* small_sizes_strip(Frame* parent);
// Shows `images` (one per size of SMALL_PREVIEW_SIZES, in its order) on the strip, each followed by
// its "{s}px"; `held` keeps them for as long as they are shown.
void show_small_sizes(Canvas* strip, std::span<const icon_images::Image> images,
                      std::vector<std::shared_ptr<const icon_images::Image>>& held);

class CropEditor : public Window {
public:
    using Callback = std::function<void(icon_images::Image result)>;

    // Builds, fills and shows the window, which takes the application's input grab, and returns at
    // once. `cb` is called at most once, when the user confirms, and never on Cancel or the close box.
    // The picture is shared with its owner, never copied.
    CropEditor(Window* parent, std::shared_ptr<const icon_images::Image> picture, Callback cb);
    // The same for a picture of the editor's own.
    CropEditor(Window* parent, icon_images::Image picture, Callback cb);

    void _zc(int p);
    void _mw(int delta);
    void _fit();
    void _confirm();
    void _redraw();

    icon_images::CropModel model;
    Callback _cb;
    StringVar _bg{"transparent"};
    Canvas* cv = nullptr;  // the editor canvas
    Canvas* pv = nullptr;  // the preview
    Canvas* sm = nullptr;  // the small sizes
    Slider* zsl = nullptr;
    Label* zlb = nullptr;
    // What the canvases show until the next redraw.
    std::shared_ptr<const icon_images::Image> _te, _tp;
    std::vector<std::shared_ptr<const icon_images::Image>> _smi;

private:
    void _build_top_row();
    void _build_zoom_row();
    void _build_button_row();
    void _close();
    // The label's text for the zoom as it is, p its whole percent.
    std::string zoom_text(int p) const;
    std::optional<Grab> grab_;
};

}  // namespace ui
