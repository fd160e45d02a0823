// The program's theme as data: the palette and the rules that settle a flat button's look.
// Portable, so that the rules are tested natively.
#pragma once

#include <optional>
#include <string_view>

#include "toolkit/style.h"

namespace ui {

// The program's windows are written in the toolkit's vocabulary.
using namespace toolkit;

// The palette.
inline constexpr std::string_view BG = "#1e1e2e";
inline constexpr std::string_view SURFACE = "#313244";
inline constexpr std::string_view OVERLAY = "#45475a";
inline constexpr std::string_view TEXT = "#cdd6f4";
inline constexpr std::string_view SUBTEXT = "#a6adc8";
inline constexpr std::string_view ACCENT = "#89b4fa";
inline constexpr std::string_view GREEN = "#a6e3a1";
inline constexpr std::string_view RED = "#f38ba8";
inline constexpr std::string_view YELLOW = "#f9e2af";
inline constexpr std::string_view ORANGE = "#fab387";
inline constexpr std::string_view PURPLE = "#cba6f7";
inline constexpr std::string_view TEAL = "#94e2d5";

// Colours used in one place each.
inline constexpr std::string_view DARK_TEXT = "#1e1e2e";      // on accent and coloured buttons
inline constexpr std::string_view ACCENT_ACTIVE = "#b4befe";  // accent buttons under the pointer
inline constexpr std::string_view STATUS_BG = "#181825";      // tool windows' status bars
inline constexpr std::string_view REMOVE_BG = "#585b70";      // "  Remove Icon  "
inline constexpr std::string_view RESTART_BG = "#fe640b";     // "Restart as Admin"

// flat_btn's parameters besides its parent, text and action.
struct FlatBtnOptions {
    bool accent = false;
    std::optional<Color> color{};
    int font_size = 10;
    bool bold = false;
};

// flat_btn's five rules, in their order.
ButtonLook flat_btn_look(const FlatBtnOptions& options);

// The banner's "Restart as Admin": not a flat button; its border width and active colours are the
// toolkit's defaults.
ButtonLook restart_button_look();

}  // namespace ui
