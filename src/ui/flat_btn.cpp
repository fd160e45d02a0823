/*
 * Builds a themed button: the options are turned into a look, and caption and handler are moved
 * in.
 */
#include "ui/flat_btn.h"

namespace ui {

toolkit::Button* flat_btn(toolkit::Frame* parent, std::string text, std::function<void()> cmd,
                          FlatBtnOptions options) {
    return toolkit::Button::create(
        parent, {.text = std::move(text), .look = flat_btn_look(options), .on_click = std::move(cmd)});
}

}  // namespace ui
