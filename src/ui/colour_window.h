// ColourWindow: the system's own folder or drive icon in a colour of the palette or one the user
// mixes, optionally with the framed picture laid on it, previewed as the crop editor previews; "Use
// this icon" hands the nine images of SIZES to the tool window that opened it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "icon_images/coloured_icon.h"
#include "toolkit/button.h"
#include "toolkit/canvas.h"
#include "toolkit/check.h"
#include "toolkit/event_loop.h"
#include "toolkit/label.h"
#include "toolkit/widget.h"
#include "ui/theme.h"

namespace ui {

// "blue" for a colour of the palette, "#rrggbb" for any other.
std::string colour_name(icon_images::Colour colour);

class ColourWindow;

// One colour of the palette: a square of it, ringed while it is the chosen one. As a radio button
// of a group: Tab stops at the chosen one, the arrows move through the palette choosing as they
// go (Up and Down by a row), Space and a click choose; Enter stays the window's default button's.
class Swatch : public Widget {
public:
    static Swatch* create(Frame* parent, ColourWindow* owner, const icon_images::NamedColour& colour);

    const icon_images::NamedColour& colour() const { return colour_; }
    bool chosen() const;
    void click();

protected:
    LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;
    void paint(HDC dc, const RECT& client) override;
    layout::Size content_size(const layout::Scale& scale) override;

private:
    Swatch() = default;
    ColourWindow* owner_ = nullptr;
    icon_images::NamedColour colour_{};
    bool hover_ = false;
};

class ColourWindow : public Window {
public:
    // What "Use this icon" hands over.
    struct Result {
        std::vector<icon_images::Image> images;  // one per size of SIZES, in its order
        icon_images::Colour colour;
        bool with_picture = false;
    };
    using Callback = std::function<void(const Result& result)>;

    // Builds and shows the window, which takes the application's input grab, and returns at once.
    // `system`: the nine sizes of the system's icon; `picture`: the framed 256 image, or none (the
    // check button is then disabled). `cb` is called at most once, on "Use this icon".
    ColourWindow(Window* parent, std::vector<icon_images::Image> system,
                 std::optional<icon_images::Image> picture, icon_images::Colour initial, bool with_picture,
                 Callback cb);

    void choose(icon_images::Colour colour);
    void _other_colour();
    void _confirm();
    void _redraw();

    icon_images::Colour colour;
    BoolVar picture_var;
    std::vector<Swatch*> swatches;
    Label* caption = nullptr;  // the chosen colour's name or #rrggbb
    Button* other_btn = nullptr;
    CheckButton* picture_chk = nullptr;
    Canvas* pv = nullptr;  // the 256 image at 128
    Canvas* sm = nullptr;  // the icon's own 48, 32 and 16
    Button* use_btn = nullptr;
    // The nine images of the colour as it is, and what the canvases show until the next redraw.
    std::vector<icon_images::Image> _icon;
    std::shared_ptr<const icon_images::Image> _tp;
    std::vector<std::shared_ptr<const icon_images::Image>> _smi;

private:
    void _build_choices(Frame* column);
    void _build_previews(Frame* column);
    void _update_swatches();
    void _close();
    // The colouring for the check's state, made the first time it is asked for.
    const icon_images::IconColouring& colouring();

    std::vector<icon_images::Image> system_;
    std::optional<icon_images::Image> picture_;
    std::optional<icon_images::IconColouring> plain_, pictured_;
    Callback cb_;
    HWND tooltips_ = nullptr;
    std::optional<Grab> grab_;
};

}  // namespace ui
