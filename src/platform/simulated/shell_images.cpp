// The shell's system image list: an index for each existing path, and the updates it is told of.
#include "platform/simulated/state.h"

using namespace sim::detail;

namespace sim {

void set_image_index(const std::string& path, std::optional<int> index) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    if (index)
        m.image_indexes[lower(path)] = *index;
    else
        m.image_indexes.erase(lower(path));
}

}  // namespace sim

namespace os {

std::optional<int> sh_get_file_info_image_index(const std::string& path) {
    std::lock_guard lock(mutex());
    Machine& m = machine();
    m.record.push_back({"SHGetFileInfoW", path, hex(0x4000)});
    if (!exists(path)) return std::nullopt;
    const auto found = m.image_indexes.find(lower(path));
    return found == m.image_indexes.end() ? 8 : found->second;
}

void sh_update_image(const std::string& hash_item, int icon_index, unsigned int flags, int image_index) {
    std::lock_guard lock(mutex());
    machine().record.push_back(
        {"SHUpdateImageW", hash_item, std::to_string(icon_index), hex(flags), std::to_string(image_index)});
}

}  // namespace os
