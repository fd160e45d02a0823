// Reading keys and values that may or may not be there.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/os.h"

namespace winsvc {

// The string value `name` ("" for the default value) of the key; absent when the key or the value
// is missing or cannot be read.
std::optional<std::string> read_registry_string(os::Hive hive, const std::string& subkey,
                                                const std::string& name);

// The names of the key's subkeys; none when the key is missing or cannot be read.
std::vector<std::string> registry_subkey_names(os::Hive hive, const std::string& subkey);

}  // namespace winsvc
