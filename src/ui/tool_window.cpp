#include "ui/tool_window.h"

#include <algorithm>
#include <memory>

#include "icon_images/coloured_icon.h"
#include "icon_images/ico.h"
#include "icon_images/picture.h"
#include "icon_images/thumbnail.h"
#include "platform/os.h"
#include "toolkit/dialogs.h"
#include "toolkit/dpi.h"
#include "toolkit/entry.h"
#include "toolkit/event_loop.h"
#include "ui/crop_editor.h"
#include "ui/flat_btn.h"
#include "winsvc/shell_services.h"

namespace ui {

using namespace layout;

namespace {

// "File: {name}\nSize: {width} x {height} px  |  {ext}".
std::string picture_info(const std::string& path, const icon_images::Image& picture) {
    const std::size_t slash = path.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return "File: " + name + "\nSize: " + std::to_string(picture.width()) + " x " +
           std::to_string(picture.height()) + " px  |  " + ext;
}

}  // namespace

ToolWindow::ToolWindow(Window* home, Texts texts)
    : JobWindow({.title = texts.window_title,
                 .owner = home,
                 .bg = BG,
                 .pad = margin(28, 22),
                 .quit_when_destroyed = home == nullptr}),
      home_page(home),
      _tmp(winsvc::make_temp_folder()),
      texts_(std::move(texts)) {
    accept_drops([this](const std::vector<std::string>& paths) { _on_drop(paths); });
    // The close box closes, even after a "← Back to Home" that waits for a job.
    on_close = [this] {
        going_home_ = false;
        _request_close();
    };
}

ToolWindow::~ToolWindow() {
    try {
        os::remove_tree(_tmp);
    } catch (...) {
        // A file a job still holds open stays behind in the user's temporary folder.
    }
}

void ToolWindow::_build_ui() {
    // 1. Back row.
    Frame* back =
        Frame::create(this, {.bg = BG, .axis = Axis::row, .place = {.align = Align::fill, .gap = below(10)}});
    flat_btn(back, "← Back to Home", [this] { _back_to_home(); }, {.color = OVERLAY})
        ->place({.align = Align::start});
    // 2. Title.
    Label::create(this, {.text = texts_.title,
                         .fg = texts_.title_colour,
                         .font = bold_font(16),
                         .place = {.align = Align::start, .gap = below(4)}});
    // 3, 4. The picture.
    _sec("Step 1  —  Choose an image");
    Frame* picture =
        Frame::create(this, {.bg = BG, .axis = Axis::row, .place = {.align = Align::fill, .gap = below(8)}});
    // The entry takes what the two buttons leave of the width that the other rows give the window,
    // so that "Colour…" widens neither tool.
    Entry::create(picture, {.variable = img_var,
                            .width_chars = 26,
                            .read_only = true,
                            .fg = TEXT,
                            .bg = SURFACE,
                            .place = {.gap = on_right(8), .share = 1}});
    browse_btn_ = flat_btn(picture, "Browse…", [this] { _browse(); });
    colour_btn_ = flat_btn(picture, "Colour…", [this] { _open_colour(); });
    colour_btn_->place({.gap = on_left(6)});
    // 5. Preview row: the thumbnail and the info column.
    Frame* preview =
        Frame::create(this, {.bg = BG, .axis = Axis::row, .place = {.align = Align::fill, .gap = above(4)}});
    thumb_cv = Canvas::create(preview, {.width = 96,
                                        .height = 96,
                                        .bg = SURFACE,
                                        .ring = 1,
                                        .ring_color = OVERLAY,
                                        .place = {.align = Align::start}});
    thumb_cv->add_text("preview", 48, 48, SUBTEXT, font(9));
    Frame* info = Frame::create(preview, {.bg = BG, .pad = margin(14, 0), .place = {.align = Align::fill}});
    Label::create(info,
                  {.variable = info_v, .fg = SUBTEXT, .font = font(9), .place = {.align = Align::start}});
    conv_l = Label::create(
        info, {.fg = GREEN, .font = bold_font(9), .place = {.align = Align::start, .gap = above(4)}});
    edit_btn_ = flat_btn(info, "  Edit / Crop icon  ", [this] { _open_editor(); }, {.color = PURPLE});
    edit_btn_->place({.align = Align::start, .gap = above(10)});

    // 6 to 11. The window's own rows.
    _build_target_rows();

    // 12 to 14. The spacer, the bar directly above Apply and Apply. The bar's room is kept between
    // jobs, so that neither the window nor its buttons move when one starts or ends; it spans the
    // width instead of widening the window.
    Frame::create(this, {.bg = BG, .height = 5});
    progress = ProgressBar::create(this, {.length = std::nullopt,
                                          .trough = SURFACE,
                                          .bar = ACCENT,
                                          .place = {.align = Align::fill, .gap = below(8)}});
    apply_btn = flat_btn(this, texts_.apply, [this] { _job_action([this] { _apply(); }); },
                         {.accent = true, .font_size = 11, .bold = true});
    apply_btn->place({.align = Align::fill, .gap = above(5)});
    // 15. Status bar.
    _status_bar();
    // 16. Bottom row: two equal shares.
    Frame* bottom =
        Frame::create(this, {.bg = BG, .axis = Axis::row, .place = {.align = Align::fill, .gap = above(6)}});
    remove_btn = flat_btn(bottom, "  Remove Icon  ", [this] { _job_action([this] { _remove_icon(); }); },
                          {.color = REMOVE_BG});
    remove_btn->place({.align = Align::fill, .gap = on_right(3), .share = 1});
    flat_btn(bottom, "  Diagnostics  ", [this] { _diagnostics(); }, {.color = ORANGE})
        ->place({.align = Align::fill, .gap = on_left(3), .share = 1});
    _fit_work_area();
}

void ToolWindow::_fit_work_area() {
    // The whole window, title bar included, on the work area of its monitor: what the frame takes
    // at the window's DPI is left for the content.
    const RECT work = work_area_for(hwnd());
    const SIZE frame = outer_size(0, 0, static_cast<DWORD>(GetWindowLongW(hwnd(), GWL_STYLE)),
                                  static_cast<DWORD>(GetWindowLongW(hwnd(), GWL_EXSTYLE)), dpi_for(hwnd()));
    const int room = std::max<int>(0, work.bottom - work.top - frame.cy);
    if (node_.max_height == room) return;
    node_.max_height = room;
    request_layout();
}

LRESULT ToolWindow::on_message(UINT msg, WPARAM wp, LPARAM lp) {
    const LRESULT result = JobWindow::on_message(msg, wp, lp);
    switch (msg) {
        // Another monitor or DPI, or the taskbar moved: another height to fit.
        case WM_DPICHANGED:
        case WM_DISPLAYCHANGE:
        case WM_EXITSIZEMOVE:
            _fit_work_area();
            break;
        case WM_SETTINGCHANGE:
            if (wp == SPI_SETWORKAREA) _fit_work_area();
            break;
        default:
            break;
    }
    return result;
}

void ToolWindow::_back_to_home() {
    going_home_ = true;
    _request_close();
}

void ToolWindow::_close_now() {
    if (home_page) {
        home_page->show();
    } else if (going_home_ && open_home) {
        // The home window becomes the main window; this one goes without ending the program.
        open_home();
        set_quit_when_destroyed(false);
    }
    destroy();
}

void ToolWindow::_browse() {
    if (loading_) return;  // a click queued before the button was disabled
    const auto path = ask_open_file(
        this, "Select image",
        {{"Image files", "*.png *.jpg *.jpeg *.bmp *.gif *.webp *.tiff *.tif *.ico"}, {"All files", "*.*"}});
    if (path) _use_picture(*path);
}

void ToolWindow::_use_picture(const std::string& path) {
    if (loading_) return;
    _loading(true);
    // A file on a slow or vanishing drive, or a huge one, must not stop the window: the worker reads
    // it and hands the picture over in a task, which the window takes only if it is still there.
    const Watch alive = watch();
    start_worker([this, alive, path] {
        std::shared_ptr<const icon_images::Image> picture;
        std::string failure;
        try {
            picture = std::make_shared<const icon_images::Image>(icon_images::open_picture(path));
        } catch (const std::exception& e) {
            failure = e.what();
        }
        post([this, alive, path, picture, failure] {
            if (!alive.alive()) return;
            _loading(false);
            if (picture) return _picture_ready(path, picture);
            show_error(this, "Error", "Cannot open image:\n" + failure);
        });
    });
}

void ToolWindow::_loading(bool loading) {
    loading_ = loading;
    for (Button* button : {browse_btn_, edit_btn_, colour_btn_})
        if (button) button->set_enabled(!loading);
    set_busy_pointer(loading);
}

void ToolWindow::_picture_ready(const std::string& path, std::shared_ptr<const icon_images::Image> picture) {
    _src = std::move(picture);
    _framed.reset();
    img_var.set(path);
    picture_info_ = picture_info(path, *_src);
    info_v.set(picture_info_);
    _ico.reset();
    set_default_button(nullptr);  // Enter applies only once there is an icon to apply
    conv_l->set_text("Click 'Edit / Crop icon' to adjust.");
    conv_l->set_fg(YELLOW);
    _thumb_update(*_src);
    _open_editor();
}

void ToolWindow::_on_drop(const std::vector<std::string>& paths) {
    if (paths.size() != 1)
        return _refuse_drop("Drop one picture at a time, not " + std::to_string(paths.size()) + ".");
    _use_picture(paths[0]);
}

void ToolWindow::_refuse_drop(const std::string& why) {
    show_error(this, "Error", "Cannot open image:\n" + why);
}

void ToolWindow::_open_editor() {
    if (!_src) {
        show_warning(this, "No image", "Please select an image first.");
        return;
    }
    new CropEditor(this, _src, [this](const icon_images::Image& result) { _edit_done(result); });
}

void ToolWindow::_edit_done(const icon_images::Image& result) {
    _framed = result;
    _thumb_update(result);
    // After a coloured icon the label says again what the picture is.
    if (!picture_info_.empty()) info_v.set(picture_info_);
    const std::string path = _result_path(texts_.result_file);
    try {
        _write_result(result, path);
        _ready(path);
    } catch (const std::exception& e) {
        conv_l->set_text(texts_.failed + e.what());
        conv_l->set_fg(RED);
    }
}

void ToolWindow::_open_colour() {
    if (loading_) return;
    const auto kind = _stock_icon();
    if (!kind) return;
    std::vector<icon_images::Image> system;
    try {
        system = icon_images::system_icon(*kind);
    } catch (const std::exception& e) {
        show_error(this, "Error", std::string("Cannot read Windows' own icon:\n") + e.what());
        return;
    }
    new ColourWindow(this, std::move(system), _framed, _colour, _colour_picture,
                     [this](const ColourWindow::Result& result) { _colour_done(result); });
}

void ToolWindow::_colour_done(const ColourWindow::Result& result) {
    _thumb_update(result.images.front());
    const std::string path = _result_path(texts_.colour_file);
    try {
        os::write_file(path, icon_images::encode_ico_images(result.images));
        _colour = result.colour;
        _colour_picture = result.with_picture;
        info_v.set("Colour: " + colour_name(result.colour) +
                   (result.with_picture ? ", with the picture" : ""));
        _ready(path);
    } catch (const std::exception& e) {
        conv_l->set_text(texts_.failed + e.what());
        conv_l->set_fg(RED);
    }
}

std::string ToolWindow::_result_path(std::string name) {
    if (busy()) {
        const std::size_t dot = name.rfind('.');
        name = name.substr(0, dot) + "-" + std::to_string(++results_) + name.substr(dot);
    }
    return winsvc::join_path(_tmp, name);
}

void ToolWindow::_ready(const std::string& path) {
    _ico = path;
    set_default_button(apply_btn);
    conv_l->set_text(texts_.ready);
    conv_l->set_fg(GREEN);
    status_v.set(texts_.ready_status);
}

void ToolWindow::_thumb_update(icon_images::ImageView picture) {
    _tk_thumb = std::make_shared<const icon_images::Image>(icon_images::make_checker_thumbnail(picture));
    thumb_cv->clear();
    thumb_cv->add_image(_tk_thumb, 0, 0);
}

bool ToolWindow::_check_ready() {
    if (!_ico || !os::is_file(*_ico)) {
        show_warning(this, "Not Ready", "Please select and edit an image first.");
        return false;
    }
    return _check_target();
}

}  // namespace ui
