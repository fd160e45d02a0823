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

}  // namespace codec::native
