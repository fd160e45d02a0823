#include "icon_images/thumbnail.h"

#include <algorithm>
#include <cstdint>

#include "icon_images/compose.h"
#include "icon_images/resample.h"

namespace icon_images {

Image _chk(int size, int b) {
    Image board(size, size);
    for (int y = 0; y < size; y += b) {
        // Each row of a cell row is a copy of its first: five boards a redraw in the crop editor.
        Rgba* first = board.row(y);
        for (int x = 0; x < size; x += b)
            std::fill(first + x, first + std::min(size, x + b),
                      (x / b + y / b) % 2 == 0 ? CHECKER_LIGHT : CHECKER_DARK);
        for (int row = y + 1; row < std::min(size, y + b); ++row) std::copy_n(first, size, board.row(row));
    }
    return board;
}

Size thumbnail_size(int width, int height, int box_width, int box_height) {
    if (width <= box_width && height <= box_height) return {width, height};
    // share(side, full, limit): side × limit / full, rounded, in integers so that exact cases stay exact.
    auto share = [](std::int64_t side, std::int64_t full, std::int64_t limit) {
        return int(std::max<std::int64_t>(1, (2 * side * limit + full) / (2 * full)));
    };
    // Width limits when width / box_width ≥ height / box_height.
    if (std::int64_t(width) * box_height >= std::int64_t(height) * box_width)
        return {box_width, share(height, width, box_width)};
    return {share(width, height, box_height), box_height};
}

Image thumbnail(ImageView image, int box_width, int box_height) {
    auto [w, h] = thumbnail_size(image.width(), image.height(), box_width, box_height);
    return resize(image, w, h);
}

int enlargement(int width, int height, int box_width, int box_height) {
    if (width <= 0 || height <= 0 || width > box_width || height > box_height) return 1;
    return std::min(box_width / width, box_height / height);
}

Image enlarge(ImageView image, int factor) {
    Image out(image.width() * factor, image.height() * factor);
    for (int y = 0; y < image.height(); ++y) {
        Rgba* first = out.row(y * factor);
        const Rgba* source = image.row(y);
        for (int x = 0; x < image.width(); ++x) std::fill_n(first + x * factor, factor, source[x]);
        for (int copy = 1; copy < factor; ++copy) std::copy_n(first, out.width(), out.row(y * factor + copy));
    }
    return out;
}

Image make_checker_thumbnail(ImageView picture) {
    // Resampling would blur a small picture's few pixels into one another: whole pixels keep it as
    // drawn, as an icon editor shows it zoomed in.
    const int factor = enlargement(picture.width(), picture.height(), THUMBNAIL_SIZE, THUMBNAIL_SIZE);
    Image small = factor > 1 ? enlarge(picture, factor) : thumbnail(picture, THUMBNAIL_SIZE, THUMBNAIL_SIZE);
    Image board = _chk(THUMBNAIL_SIZE);
    paste(board, small, (THUMBNAIL_SIZE - small.width()) / 2, (THUMBNAIL_SIZE - small.height()) / 2);
    return board;
}

}  // namespace icon_images
