// Inside the native codec: one decoder per format, and the checks they share.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/codec.h"

namespace codec::native {

Picture decode_png(std::string_view bytes);
Picture decode_jpeg(std::string_view bytes);
Picture decode_gif(std::string_view bytes);
Picture decode_tiff(std::string_view bytes);
Picture decode_webp(std::string_view bytes);

// A picture of width × height transparent pixels, once the size has passed check_size().
Picture new_picture(std::uint64_t width, std::uint64_t height);
// The same with its pixels unset, for a decoder that writes every one of them before it returns.
Picture picture_to_overwrite(std::uint64_t width, std::uint64_t height);

// An animation's first frame at (left, top) on a transparent canvas of width × height, which holds
// it whole (the frame itself when it covers the canvas): made only once the frame has decoded, as a canvas can be far
// larger than its data.
Picture on_canvas(Picture frame, std::uint64_t left, std::uint64_t top, std::uint64_t width,
                  std::uint64_t height);

}  // namespace codec::native
