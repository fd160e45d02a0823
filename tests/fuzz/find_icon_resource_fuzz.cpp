// The icon path lookup over a desktop.ini text; the result is checked against the rule itself.
#include "folder_icons/folder_icon_store.h"
#include "harness.h"
#include "winsvc/text_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = fuzz::bytes(data, size);
    const auto path = folder_icons::find_icon_resource(text);
    if (!path) return 0;
    // What it gives stands after "IconResource=" and before ",0" on one line.
    if (path->empty() || path->find('\n') != std::string::npos)
        fuzz::broken("an empty or multi-line path");
    if (text.find("IconResource=") == std::string::npos || text.find(*path) == std::string::npos)
        fuzz::broken("a path that is not in the text");
    if (winsvc::trim(*path) != *path) fuzz::broken("an untrimmed path");
    return 0;
}
