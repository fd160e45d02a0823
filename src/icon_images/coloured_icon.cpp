/*
 * Turns the system's icon images into the same images in a chosen colour, with a picture
 * optionally laid on the front panel of each. The images come from system_icon and the colour from
 * parse_colour. IconColouring then does the work that doesn't depend on the colour once, in its
 * constructor: the shading, and one resized picture per image placed by front_panel. Its in()
 * recolours the images and composites those pictures, so it can be called again for another colour
 * at little cost.
 */
#include "icon_images/coloured_icon.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "icon_images/ico.h"
#include "icon_images/parallel.h"
#include "icon_images/resample.h"

namespace icon_images {

std::string palette_names() {
    std::string names;
    for (const NamedColour& c : PALETTE) names += (names.empty() ? "" : ", ") + std::string(c.name);
    return names;
}

// Only A to Z are folded, so a palette name matches only if PALETTE spells it in lower case. Names
// are tried before the hex form, and empty text reaches the throw.
Colour parse_colour(std::string_view text) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    std::string folded(text.size(), ' ');
    std::transform(text.begin(), text.end(), folded.begin(), lower);
    for (const NamedColour& c : PALETTE)
        if (folded == c.name) return c.colour;
    const auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    if (folded.size() == 7 && folded[0] == '#' &&
        std::all_of(folded.begin() + 1, folded.end(), [&](char c) { return digit(c) >= 0; })) {
        const auto byte = [&](int at) {
            return std::uint8_t(digit(folded[at]) * 16 + digit(folded[at + 1]));
        };
        // For "#1e90ff" the pairs at 1, 3 and 5 give 1*16+14 = 30, 9*16+0 = 144 and 15*16+15 =
        // 255.
        return {byte(1), byte(3), byte(5)};
    }
    throw std::invalid_argument("'" + std::string(text) + "' is not a colour: give #rrggbb or one of " +
                                palette_names());
}

os::StockIcon drive_stock_icon(unsigned int drive_type) {
    switch (drive_type) {
        case 2:
            return os::StockIcon::drive_removable;
        case 4:
            return os::StockIcon::drive_network;
        case 5:
            return os::StockIcon::drive_cd;
        case 6:
            return os::StockIcon::drive_ram;
        default:
            return os::StockIcon::drive_fixed;
    }
}

// Gives one image per entry of SIZES, in that order, whatever sizes the system delivers.
std::vector<Image> system_icon(os::StockIcon kind) {
    const std::vector<int> sides(SIZES.begin(), SIZES.end());
    std::map<int, Image> own;
    // A picture whose real dimensions differ from its stated size is dropped, and of two with the
    // same size emplace keeps the first.
    for (os::StockIconImage& image : os::stock_icon_images(kind, sides))
        if (image.picture.width == image.size && image.picture.height == image.size)
            own.emplace(image.size, Image(std::move(image.picture)));
    if (own.empty()) throw os::Error("The system's icon has none of the sizes asked for", 0);
    // The map is ordered by size, so its last entry is the largest; it is the source for each
    // missing size. The check above must come first, since an empty map has no last entry.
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
    // The last colours met, by a hash, spare most pixels the conversion.
    constexpr std::uint32_t slots = 1024;
    std::array<std::uint32_t, slots> seen;
    std::array<bool, slots> seen_coloured{};
    // Keys use only 24 bits, so this value equals no colour and an unused slot can't pass for a
    // hit.
    seen.fill(~0u);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgba& p = folder.at(x, y);
            if (p.a < 128) continue;
            ++visible;
            const std::uint32_t key = std::uint32_t(p.r) << 16 | std::uint32_t(p.g) << 8 | p.b;
            // The shift leaves the top 10 bits, 0 to 1023, so it must change together with
            // `slots`. Two colours sharing a slot only cost a repeated conversion, because the
            // full key is compared.
            const std::uint32_t slot = (key * 2654435761u) >> 22;
            if (seen[slot] != key) {
                const OkLab lab = to_oklab({p.r, p.g, p.b});
                seen[slot] = key;
                seen_coloured[slot] = std::hypot(lab.a, lab.b) >= CHROMATIC_CHROMA;
            }
            const bool coloured = seen_coloured[slot];
            mask[std::size_t(y) * w + x] = coloured ? 2 : 1;
            chromatic += coloured;
        }
    // With 1000 visible pixels, 100 chromatic ones are enough to count those alone; with 99, every
    // visible pixel counts.
    const std::uint8_t least = chromatic * 10 >= visible ? 2 : 1;
    const auto counted = [&](int x, int y) { return mask[std::size_t(y) * w + x] >= least; };

    // The longest run of indexes whose count reaches 60 % of the largest; the lower one of equals.
    const auto longest_run = [](const std::vector<int>& counts, double share) {
        const int most = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
        int best_first = 0, best_length = 0;
        // Runs one index past the end, so that a run reaching the last entry is closed too.
        for (int i = 0, first = 0; i <= int(counts.size()); ++i) {
            const bool wide = i < int(counts.size()) && most > 0 && counts[i] >= share * most;
            if (wide) continue;
            // The >= lets a later run of equal length win: counts 5, 5, 1, 4, 4 have the threshold
            // 3, and the result is 3 to 5, end excluded.
            if (i - first >= best_length && i > first) best_first = first, best_length = i - first;
            first = i + 1;
        }
        return std::pair{best_first, best_first + best_length};
    };
    std::vector<int> rows(h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) rows[y] += counted(x, y);
    const auto [y0, y1] = longest_run(rows, 0.6);
    // Columns are counted only within the rows just found, so parts above or below the panel don't
    // widen it.
    std::vector<int> columns(w);
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < w; ++x) columns[x] += counted(x, y);
    const auto [x0, x1] = longest_run(columns, 0.6);

    const PixelBox found{x0, y0, x1, y1};
    if (x1 - x0 >= 0.4 * w && y1 - y0 >= 0.2 * h) return found;
    // A run too narrow or too low is not trusted, and fixed shares of the icon stand in: 26, 97,
    // 230, 220 for one of 256 by 256.
    return {int(std::lround(0.1 * w)), int(std::lround(0.38 * h)), int(std::lround(0.9 * w)),
            int(std::lround(0.86 * h))};
}

namespace {

// The picture resized to fit the panel with a small margin, centred, with the share of each pixel
// inside its rounded corners multiplied into its alpha; empty where the panel is too small.
Image stamp_for(const PixelBox& panel, ImageView picture, int& left, int& top) {
    const int width = panel.x1 - panel.x0, height = panel.y1 - panel.y0;
    // A panel of 100 by 60 gives a margin of 5 and a side of 50, placed 25 from its left and 5
    // from its top.
    const int margin = std::max(1, int(std::lround(0.08 * std::min(width, height))));
    const int side = std::min(width, height) - 2 * margin;
    if (side < 2 || picture.empty()) return {};
    Image stamp = resize(picture, side, side);
    left = panel.x0 + (width - side) / 2;
    top = panel.y0 + (height - side) / 2;
    const double radius = 0.14 * side;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // The signed distance from the pixel's centre to the rounded square's edge gives the
            // share of the pixel inside it.
            const double cx = x + 0.5, cy = y + 0.5;
            const double dx = std::max(radius - cx, cx - (side - radius)),
                         dy = std::max(radius - cy, cy - (side - radius));
            // Both are positive only in the four corner squares; elsewhere the alpha stays as it
            // is.
            if (dx <= 0 || dy <= 0) continue;
            // A centre exactly on the arc gets one half. With side 50 the radius is 7: pixel (0,
            // 0) gets 0, (1, 2) about 0.39 and (2, 2) 1.
            const double coverage = std::clamp(radius - std::hypot(dx, dy) + 0.5, 0.0, 1.0);
            stamp.at(x, y).a = std::uint8_t(std::lround(stamp.at(x, y).a * coverage));
        }
    return stamp;
}

// `stamp` laid over `folder` at (left, top) by the source-over rule, clipped to the folder.
void composite(Image& folder, const Image& stamp, int left, int top) {
    for (int y = std::max(0, -top); y < stamp.height() && top + y < folder.height(); ++y) {
        const Rgba* s = stamp.row(y);
        Rgba* d = folder.row(top + y);
        for (int x = std::max(0, -left); x < stamp.width() && left + x < folder.width(); ++x) {
            // Besides saving work, this keeps `a` above zero for the division below.
            if (s[x].a == 0) continue;
            Rgba& out = d[left + x];
            const float a2 = s[x].a * (1 / 255.0f), a1 = out.a * (1 / 255.0f);
            const float a = a2 + a1 * (1 - a2);
            const auto mix = [&](std::uint8_t c2, std::uint8_t c1) {
                return std::uint8_t(std::lround((c2 * a2 + c1 * a1 * (1 - a2)) / a));
            };
            out = {mix(s[x].r, out.r), mix(s[x].g, out.g), mix(s[x].b, out.b),
                   std::uint8_t(std::lround(a * 255))};
        }
    }
}

}  // namespace

void lay_picture(Image& folder, const PixelBox& panel, ImageView picture) {
    int left = 0, top = 0;
    const Image stamp = stamp_for(panel, picture, left, top);
    composite(folder, stamp, left, top);
}

// shading_ is computed from system_, so the class must declare system_ first. stamps_ gets its
// full length here, which lets each thread write its own elements without a lock.
IconColouring::IconColouring(std::span<const Image> system, ImageView picture)
    : system_(system.begin(), system.end()),
      shading_(system_.empty() ? IconShading{} : shading_of(system_.front())),
      stamps_(system.size()) {
    if (picture.empty()) return;
    // One size to a core: each is small, and its resize alone would not pay for the threads.
    parallel_for(system_.size(), 1e6, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            // The stamp stays empty for such a small icon, and in() then only recolours it.
            if (system_[i].width() < SMALLEST_WITH_PICTURE) continue;
            Stamp& s = stamps_[i];
            s.image = stamp_for(front_panel(system_[i]), picture, s.x, s.y);
        }
    });
}

// Pictures go on after the recolouring, so they keep their own colours. Image i and stamp i must
// belong together, so recolour has to keep the order and number of images.
std::vector<Image> IconColouring::in(Colour colour) const {
    std::vector<Image> images = recolour(system_, shading_, colour);
    for (std::size_t i = 0; i < images.size(); ++i)
        if (!stamps_[i].image.empty()) composite(images[i], stamps_[i].image, stamps_[i].x, stamps_[i].y);
    return images;
}

std::vector<Image> coloured_icon(std::span<const Image> system, Colour colour, ImageView picture) {
    return IconColouring(system, picture).in(colour);
}

}  // namespace icon_images
