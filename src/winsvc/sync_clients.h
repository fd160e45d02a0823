// The sync clients that keep a folder in step with other devices. Each of them leaves desktop.ini
// out of what it syncs or resets it, so that a folder inside a synced folder loses its custom icon
// on the other devices (and at times here): the folder pipelines say so and name the client.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace winsvc {

// A folder that a client keeps synced, as its own settings on this PC name it.
struct SyncRoot {
    std::string name;  // the client as users know it: "OneDrive", "Dropbox", ...
    std::string path;  // backslashes, no trailing separator: "C:\Users\u\Dropbox"
};

// The client that keeps a folder synced.
struct SyncClient {
    std::string name;
    std::string root;               // the synced folder that holds the folder
    std::string about_desktop_ini;  // one sentence: what the client does with desktop.ini
};

// Every synced folder that the clients' own settings on this PC name: OneDrive's environment
// variables and account keys, Google Drive's mount points, Dropbox's info.json, the Nextcloud and
// ownCloud configuration files. Settings that are missing, unreadable or malformed give nothing.
// Read once per job: each call reads the registry and the files again.
std::vector<SyncRoot> sync_roots();

// The client whose synced folder among `roots` (as sync_roots gives them) holds `folder` (or is it),
// the innermost when several do; a MEGA synced folder is found from `folder` itself. Paths compare as Windows
// compares them: letters without regard to case, "/" as "\", trailing separators ignored, whole names only.
std::optional<SyncClient> sync_client_of(const std::string& folder, const std::vector<SyncRoot>& roots);

}  // namespace winsvc
