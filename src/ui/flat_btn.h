// The program's own controls in the theme's looks: flat_btn, and the look of its check buttons.
#pragma once

#include <functional>
#include <string>

#include "toolkit/button.h"
#include "toolkit/check.h"
#include "ui/theme.h"

namespace ui {

// A new flat button in `parent`, clicking it calls `cmd`; its look follows the five rules
// (theme.h). The caller places it.
toolkit::Button* flat_btn(toolkit::Frame* parent, std::string text, std::function<void()> cmd,
                          FlatBtnOptions options = {});

// Every check button's look: GREEN on BG, the indicator in SURFACE, the same while active, bold 10.
inline toolkit::Choice::Look check_button_look() {
    return {.fg = GREEN,
            .bg = BG,
            .indicator = SURFACE,
            .active_fg = GREEN,
            .active_bg = BG,
            .font = toolkit::bold_font(10)};
}

}  // namespace ui
