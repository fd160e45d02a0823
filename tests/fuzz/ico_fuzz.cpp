// The ICO readers: the largest image, as the picture path calls it for an .ico, and every entry, as
// the pipelines check an icon they install as it is.
#include "harness.h"
#include "icon_images/ico.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        icon_images::decode_ico(fuzz::bytes(data, size));
    } catch (const std::exception&) {
        // Refused: what a crafted file should get.
    }
    try {
        icon_images::decode_ico_entries(fuzz::bytes(data, size));
    } catch (const codec::DecodeError&) {
        // Only a DecodeError: anything else would reach the pipeline as another failure.
    }
    return 0;
}
