// Small drawing helpers in the palette's colours.
#pragma once

#include "toolkit/style.h"
#include "toolkit/win32.h"

namespace toolkit {

inline COLORREF colorref(Color c) {
    return RGB(c.r, c.g, c.b);
}

// The solid brush of a colour, kept for the program's life (the palette has a dozen colours).
HBRUSH brush_for(Color c);

void fill(HDC dc, const RECT& r, Color c);
// A ring of `thickness` pixels just inside `r`.
void ring(HDC dc, const RECT& r, Color c, int thickness);

// The colour halfway between two others: disabled text on its background.
Color blend(Color a, Color b, int percent_of_b);

}  // namespace toolkit
