// What a JPEG's markers show before any pixel is decoded: both codec backends refuse a file whose
// frame claims more than its data can hold, before a decoder makes room for the picture (some do as
// they are created), and one whose scans leave a colour component out, which decoders fill with grey
// silently.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/codec.h"

namespace codec {

// The fault, worded as the detail of a "truncated or corrupt" DecodeError, or nothing:
//   "the data ends early": the frame has more 8 × 8 blocks than the file has bits (each block has a
//     DC coefficient of its own, of at least one bit; arithmetic coding can take less, but is
//     practically never used);
//   "the scans leave component {n} out": no scan gives component n (counted from 1) its DC
//     coefficients.
// Reads only the markers and segment headers, passing over stray bytes between segments as decoders
// do, and stops once every component has had its DC scan (usually at the first scan); a file whose
// segments cannot be followed is left to the decoder.
std::optional<std::string> jpeg_marker_fault(Source& source);

inline std::optional<std::string> jpeg_marker_fault(std::string_view bytes) {
    BytesSource source(bytes);
    return jpeg_marker_fault(source);
}

}  // namespace codec
