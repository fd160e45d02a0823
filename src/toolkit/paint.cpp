/*
 * Fills, outlines and blends colours for GDI drawing; ring() draws through fill(), which takes its
 * brushes from a shared cache.
 */
#include "toolkit/paint.h"

#include <utility>
#include <vector>

namespace toolkit {

// Each colour's brush is created once and kept for later calls, so callers must not delete it.
HBRUSH brush_for(Color c) {
    static std::vector<std::pair<COLORREF, HBRUSH>> brushes;
    const COLORREF ref = colorref(c);
    for (auto& [colour, brush] : brushes)
        if (colour == ref) return brush;
    brushes.emplace_back(ref, CreateSolidBrush(ref));
    return brushes.back().second;
}

void fill(HDC dc, const RECT& r, Color c) {
    FillRect(dc, &r, brush_for(c));
}

void ring(HDC dc, const RECT& r, Color c, int thickness) {
    if (thickness <= 0) return;
    fill(dc, {r.left, r.top, r.right, r.top + thickness}, c);
    fill(dc, {r.left, r.bottom - thickness, r.right, r.bottom}, c);
    fill(dc, {r.left, r.top, r.left + thickness, r.bottom}, c);
    fill(dc, {r.right - thickness, r.top, r.right, r.bottom}, c);
}

Color blend(Color a, Color b, int p) {
    // Adding 50 rounds to the nearest: 0 and 255 at p = 50 give 12800 / 100 = 128.
    auto mix = [p](int x, int y) { return static_cast<std::uint8_t>((x * (100 - p) + y * p + 50) / 100); };
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

}  // namespace toolkit
