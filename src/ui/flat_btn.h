// flat_btn: the program's push button, in the theme's looks.
#pragma once

#include <functional>
#include <string>

#include "toolkit/button.h"
#include "ui/theme.h"

namespace ui {

// A new flat button in `parent`, clicking it calls `cmd`; its look follows the five rules
// (theme.h). The caller places it.
toolkit::Button* flat_btn(toolkit::Frame* parent, std::string text, std::function<void()> cmd,
                          FlatBtnOptions options = {});

}  // namespace ui
