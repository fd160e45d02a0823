// Fonts and text drawing with our own font fallback.
//
// Windows falls back to Segoe UI Emoji by itself for a character that the selected face lacks, Wine
// does not: it draws a box, and two boxes for a character outside the BMP. So the text is split into
// runs, each run takes the first face of a fixed list that has its characters (the requested face,
// then the emoji and symbol faces of Windows, then Symbola and Noto's symbol faces), and every run is
// drawn by glyph index, looked up in that face's own character map (its 'cmap' table read with
// GetFontData). The same runs measure the text, so what is measured is what is drawn.
//
// Everything here runs on the UI thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/text.h"
#include "toolkit/layout.h"
#include "toolkit/style.h"
#include "toolkit/win32.h"

namespace toolkit {

using os::win32::narrow;
using os::win32::system_message;
using os::win32::widen;

// The installed face that stands for a family: the family itself, or its stand-in ("Noto Sans" or
// "DejaVu Sans" for "Segoe UI", "Noto Sans Mono" or "DejaVu Sans Mono" for "Consolas", ...).
std::wstring face_for(std::string_view family);

// The font for a FontSpec at a DPI (its size in points); kept for the life of the program.
HFONT font_handle(const FontSpec& spec, int dpi);

enum class Justify { left, center, right };

// The size of a block of lines (split at "\n"), each as wide as its text.
layout::Size measure_text(const FontSpec& spec, int dpi, std::string_view text);
int text_width(const FontSpec& spec, int dpi, std::string_view line);
// The height of one line, and the width of "0" (what "n characters wide" counts).
int line_height(const FontSpec& spec, int dpi);
int char_width(const FontSpec& spec, int dpi);

// Draws the block with its top-left corner at (x, y), lines justified within the block's width.
void draw_text(HDC dc, const FontSpec& spec, int dpi, std::string_view text, int x, int y, Color fg,
               Justify justify = Justify::left);

// How a line is drawn: the runs with the face of each. For tests and for a look at what is drawn.
struct FaceRun {
    std::wstring face;
    std::u32string chars;
};
std::vector<FaceRun> face_runs(const FontSpec& spec, int dpi, std::string_view line);

// The characters of the text that no installed face can draw (they would show as boxes).
std::u32string missing_characters(const FontSpec& spec, int dpi, std::string_view text);

}  // namespace toolkit
