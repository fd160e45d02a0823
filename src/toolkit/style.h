// The toolkit's vocabulary of looks: colours, the two faces of Windows' user interface, fonts and
// what a push button looks like. Portable; the widgets take these values as they are.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "toolkit/layout.h"

namespace toolkit {

// A colour, written as colour texts are: "#rrggbb", also "#rgb", "white" and "black".
struct Color {
    std::uint8_t r = 0, g = 0, b = 0;

    constexpr Color() = default;
    constexpr Color(std::uint8_t red, std::uint8_t green, std::uint8_t blue) : r(red), g(green), b(blue) {}
    // Implicit, so that a named colour or a colour text can stand wherever a colour is asked for.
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

// The toolkit's own colours, Windows' light ones: a program gives its theme's colours explicitly.
inline constexpr std::string_view WINDOW_BG = "#f0f0f0";
inline constexpr std::string_view WINDOW_TEXT = "#000000";
inline constexpr std::string_view FIELD_BG = "#ffffff";
inline constexpr std::string_view BORDER = "#a0a0a0";
inline constexpr std::string_view MARK_BG = "#cce8ff";  // the list item under the pointer

// Windows' interface and fixed-width faces; where one is not installed, the text layer picks a stand-in.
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

// The toolkit's own defaults for a push button.
inline constexpr int DEFAULT_BUTTON_BORDER = 2;
inline constexpr std::string_view DEFAULT_ACTIVE_BG = "#ececec";
inline constexpr std::string_view DEFAULT_ACTIVE_FG = "#000000";

}  // namespace toolkit
