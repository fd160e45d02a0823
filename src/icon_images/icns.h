// Apple's icon format, as Finder reads a volume's .VolumeIcon.icns: the file's type "icns" and its
// length, then typed entries, each its type, its length with this 8-byte header and its data, all
// big-endian. Every entry we write holds a PNG.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "icon_images/image.h"

namespace icon_images {

// The entries written, in this order: the type and the side in pixels of the PNG it holds. The
// Retina types (ic13, ic12, ic11: 128, 32 and 16 points at 2x) hold the same PNG as the size twice
// theirs.
struct IcnsEntry {
    std::string_view type;
    int side;
};
inline constexpr std::array<IcnsEntry, 8> ICNS_ENTRIES{{{"ic08", 256},
                                                        {"ic07", 128},
                                                        {"ic13", 256},
                                                        {"icp6", 64},
                                                        {"ic12", 64},
                                                        {"icp5", 32},
                                                        {"ic11", 32},
                                                        {"icp4", 16}}};

// The bytes of an icns file with the entries of ICNS_ENTRIES, each size resized (Lanczos) from the
// whole picture as the .ico's are (square_sizes), and PNG-encoded once.
std::string encode_icns(ImageView picture);

// Whether `file` is an icns file as encode_icns writes them: exactly the entries of ICNS_ENTRIES in
// their order, each a PNG of its side, the Retina ones the same bytes as their twins, the lengths
// adding up. Finder's own files and other tools' have other entries or another order. Never fails.
bool is_encoded_icns(std::string_view file);

// More than any icns file of ours holds; a larger one is not ours and is not read.
inline constexpr std::uint64_t MAX_ICNS_FILE = std::uint64_t{16} << 20;

}  // namespace icon_images
