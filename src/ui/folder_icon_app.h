// FolderIconApp: the folder mode's window. A picture framed in the crop editor is saved as a PNG,
// which the folder pipeline turns into the folder's icon; the same window removes a folder's icon
// and shows a folder's diagnostics. Explorer is told of every change and keeps running; the user
// may restart it, gently, should it not pick a change up.
#pragma once

#include "toolkit/check.h"
#include "ui/tool_window.h"

namespace ui {

class FolderIconApp : public ToolWindow {
public:
    // Builds and shows the window, owned by the home window.
    explicit FolderIconApp(Window* home_page);

    StringVar folder_path;
    BoolVar hide_files_var{true};
    Label* folder_status = nullptr;
    CheckButton* hide_chk = nullptr;
    // "Restart Explorer", beside Diagnostics: for a shell that does not pick a change up.
    Button* restart_btn = nullptr;

    void _browse_folder();
    // The folder to work on, chosen or given: shown in the entry, with its status.
    void _set_folder(const std::string& folder);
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
};

}  // namespace ui
