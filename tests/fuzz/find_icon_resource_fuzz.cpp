// The icon a desktop.ini names, as Windows reads it: one path, trimmed, that the text holds.
#include "folder_icons/folder_icon_store.h"
#include "harness.h"
#include "winsvc/marker_files.h"
#include "winsvc/text_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    winsvc::MarkerText desktop_ini;
    try {
        desktop_ini = winsvc::marker_of(fuzz::bytes(data, size));
    } catch (const winsvc::NotText&) {
        // Bytes that cannot be read as text name no icon, so there is nothing to check.
        return 0;
    }
    const auto path = folder_icons::find_icon_resource(desktop_ini);
    if (!path) return 0;
    if (path->empty() || path->find_first_of("\r\n") != std::string::npos || path->find('\0') != std::string::npos)
        fuzz::broken("an empty or multi-line path");
    // Searched in the text as a reader sees it, since the raw bytes may be in another encoding.
    if (winsvc::text_as_read(desktop_ini).find(*path) == std::string::npos) fuzz::broken("a path that is not in the text");
    // A path that starts with a space may stay untrimmed; "a.ico " may not.
    if (winsvc::trim(*path) != *path && !path->starts_with(' ')) fuzz::broken("an untrimmed path");
    return 0;
}
