#include "winsvc/links.h"

#include "platform/os.h"

namespace winsvc {

void refuse_links(const std::string& path) {
    // The parts of the path Windows will use, not of the text as given ("..", "/", trailing dots).
    const std::string full = os::full_path(path);
    std::size_t root_end = 0;
    if (full.starts_with("\\\\")) {
        // \\server\share\ : the share is the root.
        const std::size_t server_end = full.find('\\', 2);
        root_end = server_end == std::string::npos ? full.size() : full.find('\\', server_end + 1);
        if (root_end == std::string::npos) root_end = full.size();
    } else if (full.size() >= 2 && full[1] == ':') {
        root_end = full.size() > 2 ? 3 : 2;
    }
    for (std::size_t end = root_end; end <= full.size();) {
        const std::string part = full.substr(0, end);
        if (!part.empty() && os::is_link(part))
            throw LinkRefused("'" + part +
                              "' is a link or junction; nothing is written or deleted through it");
        if (end == full.size()) break;
        const std::size_t next = full.find('\\', end + 1);
        end = next == std::string::npos ? full.size() : next;
    }
}

}  // namespace winsvc
