// Coloured folders and drives: the system's own icon at every size, recoloured, with a picture laid
// on the folder if one is given, and the palette the colour is picked from.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "icon_images/image.h"
#include "icon_images/recolour.h"
#include "platform/os.h"

namespace icon_images {

struct NamedColour {
    const char* name;
    Colour colour;
};

// Mid-tones that stand out from a white window and a black one alike: none so light that it fades
// on white or so dark that it sinks into the dark theme ("black" is a charcoal for that reason).
inline constexpr std::array<NamedColour, 12> PALETTE{{
    {"red", {0xd9, 0x3b, 0x3b}},
    {"orange", {0xec, 0x7c, 0x26}},
    {"yellow", {0xf0, 0xc0, 0x2c}},
    {"green", {0x3f, 0xa3, 0x4d}},
    {"teal", {0x1e, 0xa0, 0x9c}},
    {"blue", {0x3b, 0x7d, 0xdf}},
    {"indigo", {0x5a, 0x5c, 0xd6}},
    {"purple", {0x9a, 0x4f, 0xcf}},
    {"pink", {0xe0, 0x55, 0x9e}},
    {"brown", {0x9a, 0x6b, 0x44}},
    {"grey", {0x8e, 0x91, 0x96}},
    {"black", {0x3a, 0x3c, 0x40}},
}};

// The palette's names, "red, orange, …, black".
std::string palette_names();

// "#rrggbb" (hex digits in either case) or one of PALETTE's names in any letter case. Throws
// std::invalid_argument "'{text}' is not a colour: give #rrggbb or one of red, orange, …".
Colour parse_colour(std::string_view text);

// The stock icon Windows shows for a drive of this GetDriveTypeW type.
os::StockIcon drive_stock_icon(unsigned int drive_type);

// The stock icon of the kind at every size of SIZES, in that order: each size the system's icon
// holds as it is (sharper than any reduction), the others resized (Lanczos) from the largest it
// holds. os::Error when it cannot be read.
std::vector<Image> system_icon(os::StockIcon kind);

// A box of whole pixels; right and bottom exclusive.
struct PixelBox {
    int x0, y0, x1, y1;
    friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// Where a folder icon's front panel is: the tallest band of wide rows of its chromatic pixels (its
// visible ones for an icon that is nearly all neutral), narrowed to the columns that fill most of
// the band. The sheet of paper above the panel breaks the back panel's rows into two stubs, so the
// front is the band that wins. An icon where no such band is found gets a fixed box in the lower
// middle, where every folder drawing has its front.
PixelBox front_panel(ImageView folder);

// Below this side a laid-on picture would be a smudge of a few pixels, and a plain coloured folder
// reads better: 16 and 20 keep the folder alone.
inline constexpr int SMALLEST_WITH_PICTURE = 24;

// `picture` (square, the framed 256 image) resized (Lanczos) to fit `panel` with a small margin,
// centred, its corners rounded (antialiased), laid over `folder` by the source-over rule, so that
// its transparent parts and the corners show the folder.
void lay_picture(Image& folder, const PixelBox& panel, ImageView picture);

// A coloured icon made again for each colour tried: the front panels and the picture resized and
// rounded for each size are worked out once, so that a change of colour costs the recolouring and
// a composite.
class IconColouring {
public:
    // `system`: the nine sizes of system_icon; `picture`: the framed 256 image, or an empty view.
    IconColouring(std::span<const Image> system, ImageView picture = {});

    // The nine images: the system's recoloured toward `colour` and, with a picture, the picture
    // laid on each size's front panel from SMALLEST_WITH_PICTURE up.
    std::vector<Image> in(Colour colour) const;

private:
    // The picture as laid on one size: resized, its corners' coverage in its alpha, and where.
    struct Stamp {
        int x = 0, y = 0;
        Image image;
    };
    std::vector<Image> system_;
    IconShading shading_;
    std::vector<Stamp> stamps_;  // an empty image where the size shows the folder alone
};

// IconColouring(system, picture).in(colour).
std::vector<Image> coloured_icon(std::span<const Image> system, Colour colour, ImageView picture = {});

}  // namespace icon_images
