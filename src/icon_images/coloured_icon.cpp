#include "icon_images/coloured_icon.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "icon_images/ico.h"
#include "icon_images/resample.h"

namespace icon_images {

std::string palette_names() {
    std::string names;
    for (const NamedColour& c : PALETTE) names += (names.empty() ? "" : ", ") + std::string(c.name);
    return names;
}

Colour parse_colour(std::string_view text) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    std::string folded(text.size(), ' ');
    std::transform(text.begin(), text.end(), folded.begin(), lower);
    for (const NamedColour& c : PALETTE)
        if (folded == c.name) return c.colour;
    const auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    if (folded.size() == 7 && folded[0] == '#' &&
        std::all_of(folded.begin() + 1, folded.end(), [&](char c) { return digit(c) >= 0; })) {
        const auto byte = [&](int at) { return std::uint8_t(digit(folded[at]) * 16 + digit(folded[at + 1])); };
        return {byte(1), byte(3), byte(5)};
    }
    throw std::invalid_argument("'" + std::string(text) + "' is not a colour: give #rrggbb or one of " +
                                palette_names());
}

os::StockIcon drive_stock_icon(unsigned int drive_type) {
    switch (drive_type) {
        case 2: return os::StockIcon::drive_removable;
        case 4: return os::StockIcon::drive_network;
        case 5: return os::StockIcon::drive_cd;
        case 6: return os::StockIcon::drive_ram;
        default: return os::StockIcon::drive_fixed;
    }
}

std::vector<Image> system_icon(os::StockIcon kind) {
    const std::vector<int> sides(SIZES.begin(), SIZES.end());
    std::map<int, Image> own;
    for (os::StockIconImage& image : os::stock_icon_images(kind, sides))
        if (image.picture.width == image.size && image.picture.height == image.size)
            own.emplace(image.size, Image(std::move(image.picture)));
    if (own.empty()) throw os::Error("The system's icon has none of the sizes asked for", 0);
    const Image& largest = own.rbegin()->second;
    std::vector<Image> images;
    for (const int side : SIZES) {
        const auto found = own.find(side);
        images.push_back(found != own.end() ? found->second : resize(largest, side, side));
    }
    return images;
}

PixelBox front_panel(ImageView folder) {
    const int w = folder.width(), h = folder.height();
    // The pixels that count: the chromatic ones, or the visible ones of a nearly neutral icon.
    std::vector<std::uint8_t> mask(std::size_t(w) * h);
    std::size_t chromatic = 0, visible = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgba& p = folder.at(x, y);
            if (p.a < 128) continue;
            ++visible;
            const OkLab lab = to_oklab({p.r, p.g, p.b});
            const bool coloured = std::hypot(lab.a, lab.b) >= CHROMATIC_CHROMA;
            mask[std::size_t(y) * w + x] = coloured ? 2 : 1;
            chromatic += coloured;
        }
    const std::uint8_t least = chromatic * 10 >= visible ? 2 : 1;
    const auto counted = [&](int x, int y) { return mask[std::size_t(y) * w + x] >= least; };

    // The longest run of indexes whose count reaches 60 % of the largest; the lower one of equals.
    const auto longest_run = [](const std::vector<int>& counts, double share) {
        const int most = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
        int best_first = 0, best_length = 0;
        for (int i = 0, first = 0; i <= int(counts.size()); ++i) {
            const bool wide = i < int(counts.size()) && most > 0 && counts[i] >= share * most;
            if (wide) continue;
            if (i - first >= best_length && i > first) best_first = first, best_length = i - first;
            first = i + 1;
        }
        return std::pair{best_first, best_first + best_length};
    };
    std::vector<int> rows(h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) rows[y] += counted(x, y);
    const auto [y0, y1] = longest_run(rows, 0.6);
    std::vector<int> columns(w);
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < w; ++x) columns[x] += counted(x, y);
    const auto [x0, x1] = longest_run(columns, 0.6);

    const PixelBox found{x0, y0, x1, y1};
    if (x1 - x0 >= 0.4 * w && y1 - y0 >= 0.2 * h) return found;
    return {int(std::lround(0.1 * w)), int(std::lround(0.38 * h)), int(std::lround(0.9 * w)),
            int(std::lround(0.86 * h))};
}

void lay_picture(Image& folder, const PixelBox& panel, ImageView picture) {
    const int width = panel.x1 - panel.x0, height = panel.y1 - panel.y0;
    const int margin = std::max(1, int(std::lround(0.08 * std::min(width, height))));
    const int side = std::min(width, height) - 2 * margin;
    if (side < 2 || picture.empty()) return;
    const Image scaled = resize(picture, side, side);
    const int left = panel.x0 + (width - side) / 2, top = panel.y0 + (height - side) / 2;
    const double radius = 0.14 * side;
    for (int y = 0; y < side; ++y) {
        if (top + y < 0 || top + y >= folder.height()) continue;
        for (int x = 0; x < side; ++x) {
            if (left + x < 0 || left + x >= folder.width()) continue;
            // The signed distance from the pixel's centre to the rounded square's edge gives the
            // share of the pixel inside it.
            const double cx = x + 0.5, cy = y + 0.5;
            const double dx = std::max(radius - cx, cx - (side - radius)),
                         dy = std::max(radius - cy, cy - (side - radius));
            double coverage = 1;
            if (dx > 0 && dy > 0) coverage = std::clamp(radius - std::hypot(dx, dy) + 0.5, 0.0, 1.0);
            const Rgba& s = scaled.at(x, y);
            Rgba& d = folder.at(left + x, top + y);
            const double a2 = s.a / 255.0 * coverage, a1 = d.a / 255.0;
            const double a = a2 + a1 * (1 - a2);
            if (a <= 0) continue;
            const auto mix = [&](std::uint8_t c2, std::uint8_t c1) {
                return std::uint8_t(std::lround((c2 * a2 + c1 * a1 * (1 - a2)) / a));
            };
            d = {mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b), std::uint8_t(std::lround(a * 255))};
        }
    }
}

std::vector<Image> coloured_icon(std::span<const Image> system, Colour colour, ImageView picture) {
    std::vector<Image> images = recolour(system, colour);
    if (picture.empty()) return images;
    for (std::size_t i = 0; i < images.size(); ++i)
        if (images[i].width() >= SMALLEST_WITH_PICTURE)
            lay_picture(images[i], front_panel(system[i]), picture);
    return images;
}

}  // namespace icon_images
