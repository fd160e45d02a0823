// Several folders chosen in Wine's own folder dialog by the mouse and the keyboard, on the real
// Windows backend: the dialog lists the real folders, and the folder tool works on those same ones.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include "folder_icons/folder_icon_store.h"
#include "icon_images/picture.h"
#include "platform/os.h"
#include "toolkit/entry.h"
#include "toolkit/text.h"
#include "ui/folder_icon_app.h"
#include "ui/job_window.h"
#include "ui_test_support.h"
#include "winsvc/shell_services.h"

namespace {

using namespace ui;

// The dialog's list of the folder it shows.
HWND folder_list(HWND dialog) {
    HWND browser = FindWindowExW(dialog, nullptr, L"ExplorerBrowserControl", nullptr);
    HWND view = FindWindowExW(browser, nullptr, L"SHELLDLL_DefView", nullptr);
    return FindWindowExW(view, nullptr, L"SysListView32", nullptr);
}

// The item of the list with this name, -1 while there is none.
int item(HWND list, const std::string& name) {
    const std::wstring text = toolkit::widen(name);
    LVFINDINFOW find{};
    find.flags = LVFI_STRING;
    find.psz = text.c_str();
    return static_cast<int>(
        SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
}

// Clicks the item's name, twice for a double click.
void click_item(HWND list, int index, int clicks = 1) {
    RECT label{};
    label.left = LVIR_LABEL;
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&label));
    for (int i = 0; i < clicks; ++i)
        ui_test::click_at(list, (label.left + label.right) / 2, (label.top + label.bottom) / 2);
}

// Wine's dialog is none of the toolkit's windows: it is read from the screen, frame and all.
std::string save_screen_shot(HWND window, const std::string& name) {
    RECT r;
    GetWindowRect(window, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<codec::Rgba> bgra(static_cast<std::size_t>(w) * h);
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(h), bgra.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    icon_images::Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const codec::Rgba p = bgra[static_cast<std::size_t>(y) * w + x];  // blue, green, red
            image.at(x, y) = {p.b, p.g, p.r, 255};
        }
    return ui_test::save_png(image, name);
}

class FolderDialogTest : public testing::Test {
protected:
    void SetUp() override {
        winsvc::init_win_ver();
        folder_icons::init_folder_icon_store();
        for (const std::string& album : albums) os::create_folders(album);
        home = new toolkit::Window({.title = "home"});
        SetCursorPos(0, 0);
    }
    void TearDown() override {
        EXPECT_TRUE(ui_test::run_until([] { return ui::running_workers() == 0; }, 20000));
        ui_test::close_all_windows();
        for (const std::string& album : albums) folder_icons::remove_folder_icon(album);
        os::remove_tree(music);
    }

    const std::string drive = os::get_env("BRISVALE_UI_DRIVE").value_or("R");
    const std::string music = drive + ":\\Music";
    const std::vector<std::string> albums = {music + "\\Album A", music + "\\Album B", music + "\\Album C"};
    toolkit::Window* home = nullptr;
};

// Browse… opens the dialog on the desktop; double clicks go down to the test drive's Music, a click
// on "Album A" and Shift+End take the three albums, and Open confirms them. The tool lists them,
// Apply gives each the icon, and Windows' own reader finds it in every desktop.ini.
TEST_F(FolderDialogTest, ThreeFoldersChosenInTheDialogEachGetTheIcon) {
    auto* app = new FolderIconApp(home);
    app->move_to({60, 20});
    const auto dialog = [] { return ui_test::find_dialog("Select folder"); };
    const auto has = [dialog](const std::string& name) {
        return dialog() && item(folder_list(dialog()), name) >= 0;
    };
    ui_test::UserScript script;
    script.then(
        "Browse… for the folder", [app] { return app->shown(); },
        [app] { ui_test::click_middle(ui_test::button(app->folder_entry->parent(), "Browse…")); });
    // The test drive is labelled BRISTEST.
    for (const std::string& name :
         {std::string("My Computer"), "BRISTEST (" + drive + ":)", std::string("Music")})
        script.then(
            "into " + name, [has, name] { return has(name); },
            [dialog, name] {
                HWND list = folder_list(dialog());
                click_item(list, item(list, name), 2);
            });
    script.then(
        "select the albums", [has] { return has("Album C") && !has("Music"); },
        [dialog] {
            HWND list = folder_list(dialog());
            click_item(list, item(list, "Album A"));
            ui_test::press_key(VK_END, VK_SHIFT);
        });
    script.then(
        "Open", [dialog] { return SendMessageW(folder_list(dialog()), LVM_GETSELECTEDCOUNT, 0, 0) == 3; },
        [dialog] {
            std::printf("screenshot: %s\n", save_screen_shot(dialog(), "folder_dialog_three.png").c_str());
            ui_test::click_middle(GetDlgItem(dialog(), IDOK));
        });
    script.then(
        "the dialog closed", [dialog] { return !dialog(); }, [] {});
    ASSERT_TRUE(script.run(30000)) << "waiting for: " << script.waiting_for();

    ASSERT_TRUE(ui_test::run_until([app] { return app->several_folders(); }));
    EXPECT_EQ(app->folders, albums);
    EXPECT_EQ(app->folder_path.get(), "3 folders: Album A, Album B, Album C");
    EXPECT_TRUE(app->folder_entry->read_only());

    app->_edit_done(ui_test::photo_like(256, 256));
    ui_test::BoxWatcher watcher(IDOK);
    ui_test::click_middle(app->apply_btn);
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 1; }, 60000));
    EXPECT_EQ(watcher.boxes()[0].title, "Success!") << watcher.boxes()[0].text;
    for (const std::string& album : albums) {
        SCOPED_TRACE(album);
        wchar_t value[1024] = {};
        GetPrivateProfileStringW(L".ShellClassInfo", L"IconResource", L"", value, 1024,
                                 toolkit::widen(album + "\\desktop.ini").c_str());
        const std::string resource = toolkit::narrow(value);
        ASSERT_TRUE(resource.ends_with(",0")) << resource;
        // Named by its path in the store, or by its name alone in the folder itself, where the tool
        // keeps it on a removable drive such as the test drive.
        std::string icon = resource.substr(0, resource.size() - 2);
        if (icon.find('\\') == std::string::npos) icon = album + "\\" + icon;
        ASSERT_TRUE(os::is_file(icon)) << icon;
        EXPECT_EQ(icon_images::open_picture(icon).width(), 256);
    }
    ui_test::run_for(200);
    EXPECT_EQ(app->folder_status->text(), "3 folders  —  3 have a custom icon");
    std::printf("screenshot: %s\n",
                ui_test::save_png(ui_test::capture(app), "folder_tool_three_applied.png").c_str());
}

}  // namespace
