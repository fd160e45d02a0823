// Everything on the simulated machine's drives, to tell what a run changed and what it left alone.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "platform/os.h"
#include "platform/simulated/machine.h"

// Each entry by Windows path: a folder, a link (not followed) or a file's bytes, with its
// attributes.
inline std::map<std::string, std::string> snapshot(const std::string& drives = "CDEF") {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    for (char letter : drives) {
        const std::string root = std::string(1, letter) + ":\\";
        if (!os::exists(root)) continue;
        const fs::path host = sim::host_path(root);
        for (auto it = fs::recursive_directory_iterator(host); it != fs::recursive_directory_iterator();
             ++it) {
            const std::u8string relative = it->path().lexically_relative(host).u8string();
            std::string path = root + std::string(relative.begin(), relative.end());
            for (char& c : path)
                if (c == '/') c = '\\';
            std::string what;
            if (it->is_symlink()) {
                what = "link to " + fs::read_symlink(it->path()).string();
            } else if (it->is_directory()) {
                what = "folder";
            } else {
                std::ifstream in(it->path(), std::ios::binary);
                what = "file " + std::string(std::istreambuf_iterator<char>(in), {});
            }
            entries[path] = what + " attributes " + std::to_string(sim::attributes(path));
        }
    }
    return entries;
}

// The paths that differ between two snapshots: added, removed or changed.
inline std::set<std::string> changed(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after) {
    std::set<std::string> paths;
    for (const auto& [path, what] : before)
        if (!after.contains(path) || after.at(path) != what) paths.insert(path);
    for (const auto& [path, what] : after)
        if (!before.contains(path)) paths.insert(path);
    return paths;
}
