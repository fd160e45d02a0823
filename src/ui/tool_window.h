// What the drive and folder tool windows share: the back row, the picture and preview rows with the
// thumbnail, the progress bar's place above Apply, the status bar and the bottom row; the
// picture and crop editor flow, and the coloured system icon that "Colour…" makes instead; the
// window's private temporary directory; closing back to the home window. Each window adds its own
// rows (between the preview row and the spacer above the bar) and actions.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "icon_images/image.h"
#include "icon_images/recolour.h"
#include "platform/os.h"
#include "toolkit/canvas.h"
#include "toolkit/label.h"
#include "ui/colour_window.h"
#include "ui/job_window.h"

namespace ui {

class ToolWindow : public JobWindow {
public:
    Window* home_page;  // none when the program was started on a target: closing ends it
    // Opens the home window, for a window that has none ("← Back to Home" then opens it instead of
    // ending the program); set by the program when it starts on a target.
    std::function<void()> open_home;
    // The chosen picture, shared with the crop editor while it frames it.
    std::shared_ptr<const icon_images::Image> _src;
    std::optional<std::string> _ico;  // the prepared icon source in _tmp
    const std::string _tmp;           // the window's own temporary directory
    // The crop editor's last result for _src: what the colour window lays on the icon.
    std::optional<icon_images::Image> _framed;
    // The colour last used, and whether with the picture: where the colour window opens next.
    icon_images::Colour _colour = icon_images::PALETTE[5].colour;
    bool _colour_picture = false;
    StringVar img_var;
    StringVar info_v{"No image selected."};
    Canvas* thumb_cv = nullptr;
    Label* conv_l = nullptr;
    std::shared_ptr<const icon_images::Image> _tk_thumb;

    // "← Back to Home" and the close box: at once, or once the job has ended (JobWindow).
    void _on_close() { _request_close(); }
    // "← Back to Home": closes like _on_close, then the home window shows, opened when there is none.
    void _back_to_home();
    void _browse();
    // The picture chosen, with Browse, by a drop, on the home window or on the command line: read on
    // a worker while the window answers (the busy pointer over it, Browse and "Edit / Crop icon"
    // disabled), then shown and handed to the crop editor; the error box when it cannot be opened.
    // Returns at once; another picture asked for meanwhile is ignored.
    void _use_picture(const std::string& path);
    bool loading_picture() const { return loading_; }
    // What is dropped on the window: one picture, as with Browse (the folder window also takes a
    // folder).
    virtual void _on_drop(const std::vector<std::string>& paths);
    void _open_editor();
    void _edit_done(const icon_images::Image& result);
    // "Colour…": the system's own icon for the target, read once for the colour window, which
    // opens on the colour last used; an error box instead when the icon cannot be read.
    void _open_colour();
    // The colour window's result, written as a ready icon into _tmp.
    void _colour_done(const ColourWindow::Result& result);
    void _thumb_update(icon_images::ImageView picture);
    // The picture check, then the window's own target check; each shows its own warning.
    bool _check_ready();

    virtual void _apply() = 0;
    virtual void _remove_icon() = 0;
    virtual void _diagnostics() = 0;

protected:
    // What differs between the two windows in the shared rows and the picture flow.
    struct Texts {
        std::string window_title;
        std::string title;
        Color title_colour;
        std::string apply;
        std::string result_file;   // written into _tmp by _write_result
        std::string colour_file;   // a coloured icon, written into _tmp
        std::string ready;         // the conversion label once the result is written
        std::string ready_status;  // the status bar then
        std::string failed;        // before the failure's message when it could not be written
    };
    // `home_page` may be null: the window is then the program's main window.
    ToolWindow(Window* home_page, Texts texts);
    // The error box for a drop that is not one picture.
    void _refuse_drop(const std::string& why);
    // Removes _tmp with all its content, ignoring every failure, however the window goes.
    ~ToolWindow() override;

    // Builds every row, the window's own ones through _build_target_rows; called by the window's
    // constructor, once it can answer for its own rows.
    void _build_ui();
    virtual void _build_target_rows() = 0;
    virtual void _write_result(const icon_images::Image& result, const std::string& path) = 0;
    virtual bool _check_target() = 0;
    // The kind of the system's icon that the colour window colours; none (after the window's own
    // warning) when there is no target to tell it.
    virtual std::optional<os::StockIcon> _stock_icon() = 0;
    // Back to the home window, or the program ends when there is none.
    void _close_now() override;
    // Keeps the window within the height of its monitor's work area, tightening its vertical gaps
    // where they do not fit; again whenever the monitor, its DPI or its work area changes.
    void _fit_work_area();
    LRESULT on_message(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void _loading(bool loading);
    void _picture_ready(const std::string& path, std::shared_ptr<const icon_images::Image> picture);
    // Where a result named `name` goes in _tmp: a job may be reading the icon it was given, so a
    // new one made meanwhile goes beside it under a name of its own.
    std::string _result_path(std::string name);
    // The icon at `path` is the one Apply uses from now on.
    void _ready(const std::string& path);

    const Texts texts_;
    bool going_home_ = false;  // the last close asked for was "← Back to Home"
    int results_ = 0;  // icons made while a job ran, each under a name of its own
    Button* browse_btn_ = nullptr;
    Button* edit_btn_ = nullptr;
    Button* colour_btn_ = nullptr;
    std::string picture_info_;  // the info label's text for _src, shown again after a colour
    bool loading_ = false;
};

}  // namespace ui
