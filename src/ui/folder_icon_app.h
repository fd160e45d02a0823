// FolderIconApp: the folder mode's window. A picture framed in the crop editor is saved as a PNG,
// which the folder pipeline turns into the folder's icon; the same window removes a folder's icon
// and shows a folder's diagnostics, for one folder or several at once. Explorer is told of every
// change and keeps running; the user may restart it, gently, should it not pick a change up.
#pragma once

#include "toolkit/check.h"
#include "toolkit/entry.h"
#include "ui/tool_window.h"

namespace ui {

class FolderIconApp : public ToolWindow {
public:
    // Builds and shows the window, owned by the home window.
    explicit FolderIconApp(Window* home_page);

    StringVar folder_path;
    // Several folders chosen or dropped at once: the entry then shows their summary, read-only,
    // and the tooltip over it their full paths. Empty with one folder, which the entry holds.
    std::vector<std::string> folders;
    Entry* folder_entry = nullptr;
    BoolVar hide_files_var{true};
    Label* folder_status = nullptr;
    CheckButton* hide_chk = nullptr;
    // Each folder's icon made from a picture inside it (folder.jpg, cover.jpg, …) instead of the
    // chosen one: Apply then needs no picture.
    BoolVar own_picture_var{false};
    CheckButton* own_picture_chk = nullptr;
    // The icon stored in the folder itself, named by a relative path, so that it moves, copies and
    // syncs with the folder; ticked when a folder on a removable or network drive, or one that a
    // sync client keeps synced, is chosen.
    BoolVar inside_var{false};
    CheckButton* inside_chk = nullptr;
    // "Restart Explorer", beside Diagnostics: for a shell that does not pick a change up.
    Button* restart_btn = nullptr;

    void _browse_folder();
    // The folder to work on, chosen or given: shown in the entry, with its status.
    void _set_folder(const std::string& folder);
    // Two or more folders; one given is _set_folder.
    void _set_folders(const std::vector<std::string>& chosen);
    // Folders handed over by the other programs that Explorer starts for one right-click on several
    // folders: added after those the window shows.
    void add_folders(const std::vector<std::string>& more);
    bool several_folders() const { return folders.size() > 1; }
    // What the tooltip over the entry says: the full paths, one a line; empty with one folder.
    std::string folders_tip_text() const;
    void _on_drop(const std::vector<std::string>& paths) override;
    void _update_folder_status();
    void _apply() override;
    void _remove_icon() override;
    void _diagnostics() override;
    // Asks, then restarts Explorer gently in a job: it closes when asked and comes back with its
    // windows.
    void _restart_explorer();

protected:
    void _build_target_rows() override;
    void _write_result(const icon_images::Image& result, const std::string& path) override;
    bool _check_target() override;
    std::optional<os::StockIcon> _stock_icon() override { return os::StockIcon::folder; }
    void _refresh_after_success() override { _update_folder_status(); }
    // A job over several folders that failed for some has changed the others.
    void _refresh_after_failure() override { _update_folder_status(); }

private:
    // Back to the one folder the entry holds, editable.
    void _leave_list();
    // The folders a job works on: the list, or the one the entry holds.
    std::vector<std::string> _targets() const;
    // "Keep the icon inside the folder" as suits the folders just chosen.
    void _default_place();
    void _set_tip(const std::string& text);
    std::string summary_;  // the entry's text while it shows the list
    std::shared_ptr<void> typed_;
    HWND tips_ = nullptr;
};

}  // namespace ui
