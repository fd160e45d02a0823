// The machine-wide store of folder icons and the folder's desktop.ini that names one of them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "winsvc/marker_files.h"

namespace folder_icons {

// "%ProgramData%\FolderIcons", expanded once at start-up by init_folder_icon_store().
inline std::string FOLDER_ICON_STORE;
void init_folder_icon_store();

// A success flag and the message lines produced, in order; on failure the last is "❌ Error: {e}".
using Messages = std::pair<bool, std::vector<std::string>>;

// The icon file that Windows shows for a desktop.ini: the path of its IconResource (before the
// icon's index, unquoted), or else its IconFile; absent when it names none.
std::optional<std::string> find_icon_resource(const winsvc::MarkerText& desktop_ini);

// How a folder's icon is kept.
struct FolderIconOptions {
    bool hide_files = true;  // the icon's copy is hidden + system
    bool inside = false;     // the copy lies in the folder itself, else in the machine's store
};

// Whether a folder's icon is best kept inside it: so for a folder on a removable or network drive
// (a share's path too), which goes to other machines with its folder, or is opened from them.
bool inside_by_default(const std::string& folder);

// The file that an icon name of the folder's desktop.ini stands for, as Windows takes it: its
// %NAME%s expanded, and a name that is no full path taken in the folder.
std::string named_icon_file(const std::string& folder, const std::string& icon);

// Where the file that the name stands for lies.
enum class IconPlace { inside, store, elsewhere };
IconPlace icon_place(const std::string& folder, const std::string& icon);

// What a call that succeeded did, for the pipelines' summaries.
struct FolderChanges {
    bool ini_created = false;  // apply: the folder had no desktop.ini before
    bool copy_hidden = false;  // apply: the stored copy is hidden
    bool removed = false;      // remove: icon entries or a desktop.ini of ours were taken away
};

// Copies the icon under a name not yet taken into the store, or into the folder itself with
// `inside`, and sets the folder's desktop.ini to name the copy (by its full path, or by its name
// alone inside the folder): a desktop.ini of the user's own keeps every line but the icon
// entries, and its attributes. Marks the folder as a system folder and checks that it took; when
// it did not, desktop.ini is put back as it was. The copy the old desktop.ini named, in either
// place, goes once the new one is in place. Whatever fails, desktop.ini is old or new, and names
// a file that is there. Refuses links on the way and a desktop.ini that is not text. Never fails
// itself.
Messages set_folder_icon(const std::string& folder_path, const std::string& ico_path,
                         const FolderIconOptions& options = {}, FolderChanges* changes = nullptr);

// Takes the icon entries out of the folder's desktop.ini, deleting the file when nothing else is
// left in it, then deletes the copy it named when that is ours: in the store, or a name of ours
// alone inside the folder. A copy is kept when desktop.ini could not be changed. Never fails
// itself.
Messages remove_folder_icon(const std::string& folder_path, FolderChanges* changes = nullptr);

// The icon file, as named_icon_file takes it (absent when the folder has no icon entry), and one
// short status text.
std::pair<std::optional<std::string>, std::string> get_folder_icon_status(const std::string& folder_path);

// The text after the last "\" or "/".
std::string last_component(const std::string& path);

}  // namespace folder_icons
