// DriveIconApp: the drive mode's window. A picture framed in the crop editor becomes a nine-size
// icon file, which is applied to the chosen drive (optionally ejecting it afterwards); the same
// window removes a drive's icon and shows a drive's diagnostics.
#pragma once

#include <optional>
#include <vector>

#include "toolkit/check.h"
#include "toolkit/dropdown.h"
#include "ui/tool_window.h"
#include "winsvc/drive_services.h"

namespace ui {

class DriveIconApp : public ToolWindow {
public:
    // Builds and shows the window, owned by the home window, and fills the drive list.
    explicit DriveIconApp(Window* home_page);

    std::vector<winsvc::DriveInfo> _drives;
    BoolVar eject_var{false};
    StringVar drive_var;
    DropDown* combo = nullptr;
    Label* cur_ico_l = nullptr;
    Label* warn_l = nullptr;
    CheckButton* eject_chk = nullptr;

    void _refresh_drives();
    void _on_drive();
    std::optional<winsvc::DriveInfo> _get_drive() const;
    // Chooses the drive with this letter, as the user would; false when there is none.
    bool _choose_drive(const std::string& letter);
    void _apply() override;
    void _remove_icon() override;
    void _diagnostics() override;

protected:
    void _build_target_rows() override;
    void _write_result(const icon_images::Image& result, const std::string& path) override;
    bool _check_target() override;
    std::optional<os::StockIcon> _stock_icon() override;
    void _refresh_after_success() override { _refresh_drives(); }
};

}  // namespace ui
