// The ICO reader, as the picture path calls it for an .ico.
#include "harness.h"
#include "icon_images/ico.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        icon_images::decode_ico(fuzz::bytes(data, size));
    } catch (const std::exception&) {
        // Refused: what a crafted file should get.
    }
    return 0;
}
