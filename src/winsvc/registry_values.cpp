#include "winsvc/registry_values.h"

namespace winsvc {

std::optional<std::string> read_registry_string(os::Hive hive, const std::string& subkey,
                                                const std::string& name) {
    try {
        const os::RegKey key = os::reg_open_key(hive, subkey, os::key_read);
        std::optional<std::string> value;
        try {
            value = os::reg_query_string(key, name);
        } catch (const os::Error&) {
        }
        os::reg_close_key(key);
        return value;
    } catch (const os::Error&) {
        return std::nullopt;
    }
}

}  // namespace winsvc
