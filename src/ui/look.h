// The theme as data: the palette, the type faces and the rules that settle a flat button's look.
// Portable, so that the rules are tested natively; the widgets take these values as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ui/layout.h"

namespace ui {

// A colour, written as the palette writes it: "#rrggbb", also "#rgb", "white" and "black".
struct Color {
    std::uint8_t r = 0, g = 0, b = 0;

    constexpr Color() = default;
    constexpr Color(std::uint8_t red, std::uint8_t green, std::uint8_t blue) : r(red), g(green), b(blue) {}
    // Implicit, so that a palette name or a colour text can stand wherever a colour is asked for.
    constexpr Color(std::string_view text) {  // NOLINT(google-explicit-constructor)
        if (text == "white") {
            r = g = b = 255;
        } else if (text == "black") {
            r = g = b = 0;
        } else if (text.size() == 7 && text[0] == '#') {
            r = byte(text[1], text[2]);
            g = byte(text[3], text[4]);
            b = byte(text[5], text[6]);
        } else if (text.size() == 4 && text[0] == '#') {
            r = byte(text[1], text[1]);
            g = byte(text[2], text[2]);
            b = byte(text[3], text[3]);
        } else {
            throw std::invalid_argument("not a colour: " + std::string(text));
        }
    }
    constexpr Color(const char* text) : Color(std::string_view(text)) {}  // NOLINT

    // "#rrggbb" in lower case.
    std::string hex() const;

    friend constexpr bool operator==(const Color&, const Color&) = default;

private:
    static constexpr int digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("not a hexadecimal digit");
    }
    static constexpr std::uint8_t byte(char high, char low) {
        return static_cast<std::uint8_t>(digit(high) * 16 + digit(low));
    }
};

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

// The two faces; where one is not installed, the text layer picks a stand-in.
inline constexpr std::string_view UI_FACE = "Segoe UI";
inline constexpr std::string_view MONO_FACE = "Consolas";

struct FontSpec {
    std::string_view family = UI_FACE;
    int size = 10;  // points
    bool bold = false;
    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

constexpr FontSpec font(int size, bool bold = false) {
    return {UI_FACE, size, bold};
}
constexpr FontSpec bold_font(int size) {
    return {UI_FACE, size, true};
}
constexpr FontSpec mono(int size) {
    return {MONO_FACE, size, false};
}

// What a push button looks like at rest and while active (under the pointer).
struct ButtonLook {
    Color bg, fg, active_bg, active_fg;
    FontSpec font;
    layout::Edges pad;  // inner margin
    int border = 0;     // drawn in the background colour: the relief is flat
    bool hand_cursor = true;
    friend bool operator==(const ButtonLook&, const ButtonLook&) = default;
};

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

// The toolkit's own defaults for a push button.
inline constexpr int DEFAULT_BUTTON_BORDER = 2;
inline constexpr std::string_view DEFAULT_ACTIVE_BG = "#ececec";
inline constexpr std::string_view DEFAULT_ACTIVE_FG = "#000000";

}  // namespace ui
