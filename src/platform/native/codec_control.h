// Test control of the native codec: makes a decoder unavailable, as on a system that lacks it
// (Wine's WIC, for one, has no WebP decoder). Only tests include this header.
#pragma once

#include <string_view>

namespace codec::native {

// `format` is one of the names of codec.h ("PNG", "JPEG", "GIF", "TIFF", "WebP").
void set_decoder_missing(std::string_view format, bool missing);

}  // namespace codec::native
