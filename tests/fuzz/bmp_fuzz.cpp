// The bitmap reader, for .bmp files and for the bitmap entries of icons.
#include "harness.h"
#include "icon_images/dib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = fuzz::bytes(data, size);
    try {
        icon_images::decode_bmp(input);
    } catch (const std::exception&) {
    }
    try {
        icon_images::decode_icon_bitmap(input);
    } catch (const std::exception&) {
    }
    return 0;
}
