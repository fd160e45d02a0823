// The shell's stock icons: a folder and a drive drawn at any size, as a machine's own would look.
#include <algorithm>
#include <array>
#include <cmath>

#include "platform/simulated/state.h"

using namespace sim::detail;

namespace {

struct Colour {
    double r, g, b, a;
};

// An axis-aligned box in the icon's unit square; right and bottom exclusive.
struct Box {
    double x0, y0, x1, y1;
    bool contains(double u, double v) const { return u >= x0 && u < x1 && v >= y0 && v < y1; }
    // How far inside the point lies: its distance to the nearest edge.
    double depth(double u, double v) const { return std::min({u - x0, x1 - u, v - y0, y1 - v}); }
};

// The colour at a point of the unit square: the shapes laid back to front, each with an outline.
Colour folder_at(double u, double v, double stroke) {
    const Box tab{0.07, 0.15, 0.42, 0.27}, back{0.07, 0.22, 0.93, 0.85}, paper{0.13, 0.28, 0.87, 0.62},
        front{0.07, 0.38, 0.93, 0.85};
    const Colour outline{176, 122, 26, 255}, back_fill{222, 166, 52, 255}, front_fill{248, 200, 84, 255},
        highlight{253, 226, 140, 255}, paper_fill{250, 250, 248, 255}, paper_edge{200, 200, 196, 255};
    if (front.contains(u, v)) {
        if (front.depth(u, v) < stroke) return outline;
        return v < front.y0 + 0.07 ? highlight : front_fill;
    }
    if (paper.contains(u, v)) return paper.depth(u, v) < stroke * 0.7 ? paper_edge : paper_fill;
    if (back.contains(u, v) || tab.contains(u, v)) {
        // The back and its tab are one shape: a point is on its outline when it is near the edge of
        // every box that holds it.
        const double depth = std::max(back.contains(u, v) ? back.depth(u, v) : -1.0,
                                      tab.contains(u, v) ? tab.depth(u, v) : -1.0);
        return depth < stroke ? outline : back_fill;
    }
    return {0, 0, 0, 0};
}

Colour drive_at(double u, double v, double stroke) {
    const Box body{0.08, 0.34, 0.92, 0.74}, light{0.74, 0.58, 0.84, 0.65};
    const Colour outline{90, 92, 96, 255}, top{204, 206, 210, 255}, side{150, 153, 158, 255},
        led{60, 200, 80, 255};
    if (!body.contains(u, v)) return {0, 0, 0, 0};
    if (body.depth(u, v) < stroke) return outline;
    if (light.contains(u, v)) return led;
    return v < 0.46 ? top : side;
}

// The shape at `size` pixels, each pixel the mean of 4 × 4 samples (colours weighted by alpha).
codec::Picture draw(bool folder, int size) {
    codec::Picture picture;
    picture.width = picture.height = size;
    picture.pixels.resize(std::size_t(size) * size);
    // At least a pixel wide, so that the outline shows at 16 pixels too.
    const double stroke = std::max(1.0 / size, 0.02);
    constexpr int n = 4;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            Colour sum{0, 0, 0, 0};
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const double u = (x + (i + 0.5) / n) / size, v = (y + (j + 0.5) / n) / size;
                    const Colour c = folder ? folder_at(u, v, stroke) : drive_at(u, v, stroke);
                    sum = {sum.r + c.r * c.a, sum.g + c.g * c.a, sum.b + c.b * c.a, sum.a + c.a};
                }
            const auto channel = [&](double premultiplied) {
                return std::uint8_t(sum.a == 0 ? 0 : std::lround(premultiplied / sum.a));
            };
            picture.pixels[std::size_t(y) * size + x] = {channel(sum.r), channel(sum.g), channel(sum.b),
                                                         std::uint8_t(std::lround(sum.a / (n * n)))};
        }
    return picture;
}

}  // namespace

namespace sim {

void set_stock_icon_sizes(std::optional<std::vector<int>> sizes) {
    std::lock_guard lock(mutex());
    machine().stock_icon_sizes = std::move(sizes);
}

void fail_stock_icon(unsigned long code) {
    std::lock_guard lock(mutex());
    machine().stock_icon_error = code;
}

}  // namespace sim

namespace os {

std::vector<StockIconImage> stock_icon_images(StockIcon kind, const std::vector<int>& sizes) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    m.record.push_back({"SHGetStockIconInfo", std::to_string(static_cast<int>(kind))});
    if (m.stock_icon_error) fail_with("SHGetStockIconInfo", m.stock_icon_error);
    std::vector<StockIconImage> images;
    for (const int size : sizes) {
        if (m.stock_icon_sizes && std::find(m.stock_icon_sizes->begin(), m.stock_icon_sizes->end(), size) ==
                                      m.stock_icon_sizes->end())
            continue;
        images.push_back({size, draw(kind == StockIcon::folder, size)});
    }
    if (images.empty()) fail_with("Cannot read the stock icon", error_file_not_found);
    return images;
}

}  // namespace os
