// The whole program as a user drives it, on the real Windows backend under Wine: from the home
// window to a drive icon and a folder icon, and back, with every click, key and typed path
// delivered as input, and the results read back from the drive, the folder and the registry.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/home_page.h"
#include "drive_icons/drive_icon_files.h"
#include "folder_icons/folder_icon_store.h"
#include "icon_images/picture.h"
#include "platform/os.h"
#include "toolkit/entry.h"
#include "toolkit/text.h"
#include "ui/crop_editor.h"
#include "ui/drive_icon_app.h"
#include "ui/folder_icon_app.h"
#include "ui/step_log.h"
#include "ui_test_support.h"
#include "winsvc/drive_services.h"
#include "winsvc/shell_services.h"
#include "winsvc/target_lock.h"

namespace {

using namespace ui;
using ui_test::UserScript;

template <class W>
W* find_window() {
    return ui_test::shown<W>();
}

// What the open progress logs show, oldest first.
std::string logs_text() {
    std::string text;
    for (StepLog* log : ui_test::windows_of<StepLog>()) text += log->txt->text();
    return text;
}

using ui_test::button;

// Answers the box with the title by its default button, from the keyboard; keeps its message.
void answer_box(UserScript& script, const std::string& title, std::vector<std::string>& messages) {
    script.then(
        "answer \"" + title + "\"", [title] { return ui_test::find_dialog(title) != nullptr; },
        [title, &messages] {
            HWND box = ui_test::find_dialog(title);
            messages.push_back(ui_test::dialog_message(box));
            if (GetForegroundWindow() != box) SetForegroundWindow(box);
            ui_test::press_key(VK_RETURN);
        });
}

// Chooses the picture as a user does: Browse…, the path typed into the file dialog, Enter; then the
// crop editor confirmed with "Use this icon".
void choose_and_frame_picture(UserScript& script, const std::string& picture) {
    script.then(
        "Browse…", [] { return find_window<ToolWindow>() != nullptr; },
        [] { ui_test::click_middle(button(find_window<ToolWindow>(), "Browse…")); });
    script.then(
        "type the picture's path", [] { return ui_test::find_dialog("Select image") != nullptr; },
        [picture] {
            HWND dialog = ui_test::find_dialog("Select image");
            if (GetForegroundWindow() != dialog) SetForegroundWindow(dialog);
            ui_test::type_text(picture);
            ui_test::press_key(VK_RETURN);
        });
    script.then(
        "Use this icon", [] { return find_window<CropEditor>() != nullptr; },
        [] { ui_test::click_middle(button(find_window<CropEditor>(), "Use this icon")); });
}

// Once the picture is framed, the folder typed into the folder tool's box, then Apply.
void type_folder_and_apply(UserScript& script, const std::string& target) {
    script.then(
        "type the folder",
        [] {
            auto* app = find_window<FolderIconApp>();
            return app && app->_ico && !find_window<CropEditor>();
        },
        [target] {
            Entry* entry = ui_test::all_of<Entry>(find_window<FolderIconApp>())[1];
            ui_test::click_middle(entry->edit());
            ui_test::type_text(target);
        });
    script.then(
        "Apply to the folder", [target] { return find_window<FolderIconApp>()->folder_path.get() == target; },
        [] { ui_test::click_middle(find_window<FolderIconApp>()->apply_btn); });
}

// Closes the job's progress logs as a user does once they are done, from the keyboard (Alt+F4), the
// newest first: they stand over the tool window's top rows.
int open_logs() {
    return static_cast<int>(ui_test::windows_of<StepLog>().size());
}

void close_logs(UserScript& script, int count) {
    for (int left = count - 1; left >= 0; --left) {
        script.then(
            "close a progress log", [] { return open_logs() > 0; },
            [] {
                SetForegroundWindow(find_window<StepLog>()->hwnd());
                ui_test::press_key(VK_F4, VK_MENU);
            });
        script.then(
            "the log closed", [left] { return open_logs() == left; }, [] {});
    }
}

std::string drive() {
    return os::get_env("BRISVALE_UI_DRIVE").value_or("R");
}

class EndToEndTest : public testing::Test {
protected:
    void SetUp() override {
        winsvc::init_win_ver();
        drive_icons::init_ico_store();
        folder_icons::init_folder_icon_store();
        // A picture in a folder with a space and a non-ASCII letter in its name.
        folder = winsvc::make_temp_folder();
        pictures = folder + "\\Holiday pictures ü";
        os::create_folders(pictures);
        picture = pictures + "\\Beach ü.png";
        icon_images::Image photo(800, 600);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                photo.at(x, y) = {static_cast<std::uint8_t>(x * 255 / 800),
                                  static_cast<std::uint8_t>(y * 255 / 600), 180, 255};
        icon_images::save_png(photo, picture);
        target = folder + "\\My Project ü";
        os::create_folders(target);
        SetCursorPos(0, 0);
    }
    void TearDown() override {
        ui_test::close_all_windows();
        os::remove_tree(folder);
    }

    std::string folder, pictures, picture, target;
};

TEST_F(EndToEndTest, ADriveIconAndAFolderIconAppliedAndRemovedFromTheWindows) {
    const std::string root = drive() + ":\\";
    auto* home = new app::HomePage();
    std::vector<std::string> boxes;
    std::string drive_log, folder_log;
    UserScript script;

    // The drive.
    script.then(
        "Open Drive Icon Tool", [&] { return home->shown(); },
        [&] { ui_test::click_middle(button(home, "  Open Drive Icon Tool  ")); });
    choose_and_frame_picture(script, picture);
    script.then(
        "Apply to the test drive",
        [] {
            auto* app = find_window<DriveIconApp>();
            return app && app->_ico && !find_window<CropEditor>();
        },
        [&] {
            auto* app = find_window<DriveIconApp>();
            // The test drive is the first that is not the system drive: chosen already.
            EXPECT_EQ(app->_get_drive()->letter, drive());
            ui_test::click_middle(app->apply_btn);
        });
    answer_box(script, "Success!", boxes);
    script.then(
        "look at the drive", [] { return !ui_test::find_dialog("Success!"); },
        [&] {
            EXPECT_TRUE(os::is_file(root + ".icons\\drive_icon.ico"));
            const auto value = winsvc::reg_get_drive_icon(root);
            EXPECT_EQ(value.value_or(""), root + ".icons\\drive_icon.ico,0");
            EXPECT_EQ(find_window<DriveIconApp>()->cur_ico_l->text(),
                      "Current icon: " + root + ".icons\\drive_icon.ico,0  |  Volume label: 'BRISTEST'");
            ui_test::click_middle(button(find_window<DriveIconApp>(), "  Remove Icon  "));
        });
    answer_box(script, "Remove Icon", boxes);
    answer_box(script, "Success!", boxes);
    script.then(
        "look at the drive again", [] { return !ui_test::find_dialog("Success!"); },
        [&] {
            EXPECT_FALSE(winsvc::reg_get_drive_icon(root));
            EXPECT_FALSE(os::exists(root + ".icons"));
            drive_log = logs_text();
        });
    close_logs(script, 2);
    script.then(
        "back home from the drive tool", [] { return true; },
        [] { ui_test::click_middle(button(find_window<DriveIconApp>(), "← Back to Home")); });

    // The folder.
    script.then(
        "Open Folder Icon Tool", [&] { return home->shown() && !find_window<DriveIconApp>(); },
        [&] { ui_test::click_middle(button(home, "  Open Folder Icon Tool  ")); });
    choose_and_frame_picture(script, picture);
    type_folder_and_apply(script, target);
    answer_box(script, "Success!", boxes);
    script.then(
        "look at the folder", [] { return !ui_test::find_dialog("Success!"); },
        [&] {
            const auto [icon, status] = folder_icons::get_folder_icon_status(target);
            EXPECT_TRUE(icon && os::is_file(*icon)) << status;
            EXPECT_EQ(find_window<FolderIconApp>()->folder_status->text(), status);
            ui_test::click_middle(button(find_window<FolderIconApp>(), "  Remove Icon  "));
        });
    answer_box(script, "Remove Icon", boxes);
    answer_box(script, "Success!", boxes);
    script.then(
        "look at the folder again", [] { return !ui_test::find_dialog("Success!"); },
        [&] {
            EXPECT_FALSE(os::exists(target + "\\desktop.ini"));
            folder_log = logs_text();
        });
    close_logs(script, 2);
    script.then(
        "back home from the folder tool", [] { return true; },
        [] { ui_test::click_middle(button(find_window<FolderIconApp>(), "← Back to Home")); });
    script.then(
        "home again", [&] { return home->shown() && !find_window<ToolWindow>(); }, [] {});

    const bool done = script.run(180000);
    EXPECT_TRUE(done) << "waiting for: " << script.waiting_for();
    ASSERT_EQ(boxes.size(), 6u);
    EXPECT_TRUE(boxes[0].starts_with("✅ DRIVE ICON APPLIED SUCCESSFULLY!")) << boxes[0];
    EXPECT_EQ(boxes[1], "Remove custom icon from " + root + "?\nWill restore default Windows icon.");
    EXPECT_TRUE(boxes[3].starts_with("✅ FOLDER ICON APPLIED SUCCESSFULLY!")) << boxes[3];
    EXPECT_EQ(boxes[4], "Remove custom icon from this folder?\n" + target);
    std::printf("drive log:\n%s\nfolder log:\n%s\n", drive_log.c_str(), folder_log.c_str());
}

// Closed from the keyboard while its Apply runs, the folder tool stays until the job is done, shows
// the outcome, and only then goes; the folder gets its whole icon.
TEST_F(EndToEndTest, AToolWindowClosedWhileApplyRunsGoesWhenTheJobIsDone) {
    auto* home = new app::HomePage();
    std::vector<std::string> boxes;
    bool stayed_while_running = false;
    // An apply takes a fraction of a second: it is held at its store folder, whose lock this test
    // keeps until the tool has been closed, as another job of a folder of that name would.
    std::string store_name = folder_icons::last_component(target);
    std::replace(store_name.begin(), store_name.end(), ' ', '_');
    auto held = winsvc::TargetLock::take(folder_icons::FOLDER_ICON_STORE + "\\" + store_name);
    ASSERT_TRUE(held);
    UserScript script;
    script.then(
        "Open Folder Icon Tool", [&] { return home->shown(); },
        [&] { ui_test::click_middle(button(home, "  Open Folder Icon Tool  ")); });
    choose_and_frame_picture(script, picture);
    type_folder_and_apply(script, target);
    script.then(
        "close the tool with Alt+F4 while the job runs", [] { return open_logs() == 1; },
        [] {
            SetForegroundWindow(find_window<FolderIconApp>()->hwnd());
            ui_test::press_key(VK_F4, VK_MENU);
        });
    script.then(
        "the tool says it closes when the job is done",
        [] {
            auto* app = find_window<FolderIconApp>();
            return app && app->status_v.get() == JobWindow::CLOSING_TEXT;
        },
        [&] {
            stayed_while_running = find_window<FolderIconApp>() && !ui_test::find_dialog("Success!");
            held.reset();  // the job goes on
        });
    answer_box(script, "Success!", boxes);
    script.then(
        "then the tool is gone and home is back", [&] { return home->shown() && !find_window<FolderIconApp>(); },
        [] {});

    const bool done = script.run(180000);
    EXPECT_TRUE(done) << "waiting for: " << script.waiting_for();
    EXPECT_TRUE(stayed_while_running);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].starts_with("✅ FOLDER ICON APPLIED SUCCESSFULLY!")) << boxes[0];
    // The job finished its work: Windows' own reader finds the icon, and the icon file is whole.
    wchar_t value[1024] = {};
    GetPrivateProfileStringW(L".ShellClassInfo", L"IconFile", L"", value, 1024,
                             toolkit::widen(target + "\\desktop.ini").c_str());
    const std::string icon = toolkit::narrow(value);
    ASSERT_FALSE(icon.empty());
    EXPECT_EQ(icon_images::open_picture(icon).width(), 256);
    EXPECT_TRUE(folder_icons::remove_folder_icon(target).first);
}

}  // namespace
