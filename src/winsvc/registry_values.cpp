/*
 * Both lookups open a key for reading, query it and close it, turning an os::Error on the way into
 * an absent or empty result.
 */
#include "winsvc/registry_values.h"

namespace winsvc {

std::optional<std::string> read_registry_string(os::Hive hive, const std::string& subkey,
                                                const std::string& name) {
    try {
        const os::RegKey key = os::reg_open_key(hive, subkey, os::key_read);
        std::optional<std::string> value;
        // Caught here rather than by the outer handler, so that a missing value still reaches the
        // close below.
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

std::vector<std::string> registry_subkey_names(os::Hive hive, const std::string& subkey) {
    try {
        const os::RegKey key = os::reg_open_key(hive, subkey, os::key_read);
        std::vector<std::string> names;
        try {
            // If this throws, names stays empty, so callers cannot tell a failed listing from a
            // key without subkeys.
            names = os::reg_subkey_names(key);
        } catch (const os::Error&) {
        }
        os::reg_close_key(key);
        return names;
    } catch (const os::Error&) {
        return {};
    }
}

}  // namespace winsvc
