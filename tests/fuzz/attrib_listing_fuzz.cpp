// The reading of attrib's listing: the input is a path, a zero byte, then the listing.
#include "harness.h"
#include "winsvc/shell_services.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = fuzz::bytes(data, size);
    const std::size_t split = input.find('\0');
    if (split == std::string::npos) return 0;
    const std::string path = input.substr(0, split), listing = input.substr(split + 1);
    const std::string field = winsvc::attribute_field(listing, path);
    if (field.size() > listing.size()) fuzz::broken("a field longer than the listing");
    if (field.find('\n') != std::string::npos) fuzz::broken("a field across lines");
    return 0;
}
