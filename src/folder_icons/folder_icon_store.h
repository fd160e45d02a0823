// The machine-wide store of folder icons and the folder's desktop.ini that names one of them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace folder_icons {

// "%ProgramData%\FolderIcons", expanded once at start-up by init_folder_icon_store().
inline std::string FOLDER_ICON_STORE;
void init_folder_icon_store();

// A success flag and the message lines produced, in order; on failure the last is "❌ Error: {e}".
using Messages = std::pair<bool, std::vector<std::string>>;

// The icon path that a desktop.ini text names after "IconResource=" and before ",0" on the same
// line, trimmed; absent when no occurrence qualifies.
std::optional<std::string> find_icon_resource(const std::string& text);

// Copies the icon into the store and writes the folder's desktop.ini naming the copy by its full
// path; marks the folder as a system folder. Never fails itself.
Messages set_folder_icon(const std::string& folder_path, const std::string& ico_path, bool hide_files = true);

// Deletes the folder's desktop.ini and the stored copy it names. An icon file is deleted only
// when its path lies inside the store. Never fails itself.
Messages remove_folder_icon(const std::string& folder_path);

// The icon path (absent when the folder has no icon entry) and one short status text.
std::pair<std::optional<std::string>, std::string> get_folder_icon_status(const std::string& folder_path);

// The text after the last "\" or "/".
std::string last_component(const std::string& path);

}  // namespace folder_icons
