#include "ui/theme.h"

namespace ui {

using toolkit::UI_FACE;

ButtonLook flat_btn_look(const FlatBtnOptions& o) {
    ButtonLook look;
    // 1. Background.
    look.bg = o.color ? *o.color : o.accent ? Color(ACCENT) : Color(SURFACE);
    // 2. Text.
    look.fg = (o.accent || o.color) ? Color(DARK_TEXT) : Color(TEXT);
    // 3. Weight and face.
    look.font = {UI_FACE, o.font_size, o.accent || o.bold};
    // 4. Active colours follow the accent alone, never the colour.
    look.active_bg = o.accent ? Color(ACCENT_ACTIVE) : Color(OVERLAY);
    look.active_fg = o.accent ? Color(DARK_TEXT) : Color(TEXT);
    // 5. Flat, no border, the hand pointer, inner margin 10 × 6.
    look.border = 0;
    look.hand_cursor = true;
    look.pad = toolkit::layout::margin(10, 6);
    return look;
}

ButtonLook restart_button_look() {
    return {.bg = RESTART_BG,
            .fg = "white",
            .active_bg = toolkit::DEFAULT_ACTIVE_BG,
            .active_fg = toolkit::DEFAULT_ACTIVE_FG,
            .font = toolkit::bold_font(9),
            .pad = toolkit::layout::margin(8, 3),
            .border = toolkit::DEFAULT_BUTTON_BORDER,
            .hand_cursor = true};
}

}  // namespace ui
