// The whole decode path from a file's bytes to an upright picture, every format.
#include "harness.h"
#include "icon_images/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        icon_images::decode_picture(fuzz::bytes(data, size));
    } catch (const std::exception&) {
    }
    return 0;
}
