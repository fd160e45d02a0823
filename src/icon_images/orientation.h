// Turning a decoded picture upright, as its Exif or TIFF orientation asks.
#pragma once

#include "platform/codec.h"

namespace icon_images {

// Turns the stored pixels the way picture.orientation says (1 as stored; 2 mirrored left to right;
// 3 turned 180°; 4 mirrored top to bottom; 5 mirrored along the top-left to bottom-right diagonal;
// 6 turned 90° clockwise; 7 mirrored along the other diagonal; 8 turned 90° counter-clockwise) and
// sets it to 1, so that a second call changes nothing. 5 to 8 swap width and height. Mirrors and
// the half turn work in place; the others take one more buffer of the picture's size for a moment.
// Any other value leaves the picture as it is.
void apply_orientation(codec::Picture& picture);

// codec::decode() of `source`, turned upright as apply_orientation() turns it. A picture that the
// decoder hands over in rows goes straight to its turned place as they come, so that one that is
// turned a quarter is never held twice.
codec::Picture decode_upright(codec::Source& source);

// Whether apply_orientation() swaps width and height for this orientation (5 to 8).
constexpr bool swaps_sides(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

}  // namespace icon_images
