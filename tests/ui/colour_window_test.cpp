// The colour window as a user meets it from the tool windows, by real clicks and keys against the
// simulated Windows (whose folder and drive icons it colours): its swatches and what they do to the
// preview, the picture laid on, Use this icon, Cancel, the system's colour dialog, and a coloured
// folder applied end to end.
#include <gtest/gtest.h>

#include <algorithm>

#include "drive_icons/drive_icon_files.h"
#include "folder_icons/folder_icon_store.h"
#include "icon_images/ico.h"
#include "platform/simulated/machine.h"
#include "toolkit/text.h"
#include "ui/colour_window.h"
#include "ui/drive_icon_app.h"
#include "ui/folder_icon_app.h"
#include "ui/step_log.h"
#include "tool_fixture.h"
#include "ui_test_support.h"
#include "winsvc/shell_services.h"

namespace {

using namespace ui;
using icon_images::Image;

// A point well inside the folder's front panel, in the unit square of the icon.
constexpr double FRONT_X = 0.5, FRONT_Y = 0.65;

// The tests read rendered pixels, whose exact shade depends on the system's icon and its shading,
// so they ask only for one of three coarse hues. Orange counts as red here and indigo as blue.
enum class Hue { red, green, blue };

// Whether the colour is clearly of the hue: its channel well above the other two.
bool of_hue(Color c, Hue hue) {
    // The lead must be more than 40 over both other channels. For example (200, 150, 60) is red,
    // since 200 is above 190 and 100, while (200, 170, 60) has no hue at all, and neither has a
    // grey.
    const int r = c.r, g = c.g, b = c.b;
    switch (hue) {
        case Hue::red:
            return r > g + 40 && r > b + 40;
        case Hue::green:
            return g > r + 40 && g > b + 40;
        case Hue::blue:
            return b > r + 40 && b > g + 40;
    }
    // Each enumerator returns inside the switch, so this is reached only by a value outside the
    // three.
    return false;
}

std::string show(Color c) {
    return c.hex();
}

// The preview's front-panel pixel (the canvas has a 1-pixel ring).
Color preview_front(ColourWindow* w) {
    // 128 * 0.5 is 64 and 128 * 0.65 is cut to 83, so with the ring the pixel read is (65, 84).
    return ui_test::pixel(ui_test::render(w->pv), 1 + static_cast<int>(128 * FRONT_X),
                          1 + static_cast<int>(128 * FRONT_Y));
}
// The 48 preview's on the strip: left at x = 4, its middle at y = 26.
Color strip_front(ColourWindow* w) {
    // The 48-pixel picture centred on y = 26 has its top at 2. The pixel read is therefore (4 +
    // 24, 2 + 31), that is (28, 33).
    return ui_test::pixel(ui_test::render(w->sm), 4 + static_cast<int>(48 * FRONT_X),
                          2 + static_cast<int>(48 * FRONT_Y));
}

// The system's colour dialog, once it is up over the window.
HWND colour_dialog(Window* owner) {
    // EnumThreadWindows takes a plain function pointer, so the lambda can capture nothing. The
    // owner to look for and the window found travel through this struct, by way of the LPARAM.
    struct Search {
        HWND owner, found = nullptr;
    } search{owner->hwnd()};
    // Only windows of the calling thread are searched, so this must run on the thread that shows
    // the dialog. With no match the result stays null, which lets callers wait for the dialog to
    // come or to go.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            wchar_t cls[16] = {};
            // Sixteen characters are enough: a longer class name is cut short and still cannot
            // equal the six characters compared below.
            GetClassNameW(hwnd, cls, 16);
            // Message boxes share the dialog class "#32770", so the owner is compared too. The
            // visibility test keeps a dialog that is still being built from counting as up.
            if (IsWindowVisible(hwnd) && std::wstring(cls) == L"#32770" &&
                GetWindow(hwnd, GW_OWNER) == s->owner) {
                s->found = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The icon file (on a simulated drive) as Windows' own reader draws it at `side`: over white, its
// front-panel pixel.
std::optional<Color> loaded_front(const std::string& path, int side) {
    // The file is opened by its path on the host, because LoadImageW is the real Windows call and
    // knows nothing of the simulated drives. Without LR_SHARED the icon belongs to this function,
    // which destroys it below.
    auto* icon = static_cast<HICON>(
        LoadImageW(nullptr, widen(sim::host_path(path)).c_str(), IMAGE_ICON, side, side, LR_LOADFROMFILE));
    if (!icon) return std::nullopt;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = side;
    // With a negative height row 0 is the top one, so the pixel index below can be taken as y *
    // side + x without flipping.
    info.bmiHeader.biHeight = -side;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    // The pixels at bits belong to the bitmap and go with it, so the one wanted is copied out
    // before DeleteObject.
    HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, dib);
    // The new bitmap is filled with white first, so that the icon's transparent and
    // half-transparent parts blend with a known background.
    std::fill_n(static_cast<std::uint32_t*>(bits), side * side, 0xffffffffu);
    ICONINFO parts{};
    BITMAP colour{};
    // DrawIconEx would stretch an icon of another size to fit, so a good drawing alone proves
    // little. The width of the icon's own colour bitmap shows that it was really loaded at the
    // size asked.
    const bool drawn = DrawIconEx(dc, 0, 0, icon, side, side, 0, nullptr, DI_NORMAL) &&
                       GetIconInfo(icon, &parts) && GetObjectW(parts.hbmColor, sizeof colour, &colour) &&
                       colour.bmWidth == side;
    // At side 48 this is row 31, column 24, index 1512; at side 16 it is row 10, column 8, index
    // 168.
    const std::uint32_t p = static_cast<std::uint32_t*>(
        bits)[static_cast<int>(side * FRONT_Y) * side + static_cast<int>(side * FRONT_X)];
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back in first.
    SelectObject(dc, old);
    DeleteObject(dib);
    DeleteDC(dc);
    // GetIconInfo hands out copies of the colour and mask bitmaps, which the caller must delete
    // separately from the icon.
    DeleteObject(parts.hbmColor);
    DeleteObject(parts.hbmMask);
    DestroyIcon(icon);
    if (!drawn) return std::nullopt;
    // A 32-bit pixel holds blue in its lowest byte, then green, then red: 0x00c81e28 gives red
    // 0xc8, green 0x1e and blue 0x28.
    return Color(static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                 static_cast<std::uint8_t>(p));
}

// Shared steps for tests that begin at a tool window. The tool and the colour window are placed
// apart on the screen because the clicks are real ones and land on whatever window is on top at
// that point.
class ColourWindowTest : public ui_test::ToolFixture {
protected:
    void SetUp() override {
        ToolFixture::SetUp();
        // Type 2 is Windows' DRIVE_REMOVABLE, which matches the removable-drive icon the first
        // test expects the drive tool to open on.
        sim::add_drive({.letter = 'E', .type = 2, .label = "STICK"});
    }

    template <class App>
    App* open_tool() {
        auto* app = new App(home);
        app->move_to({40, 20});
        ui_test::run_for(40);
        return app;
    }
    // "Colour…" clicked; the colour window it opens, moved beside the tool.
    ColourWindow* open_colour(ToolWindow* tool) {
        // Returns null if no colour window appears in time, so callers assert on the result before
        // using it.
        ui_test::click_middle(ui_test::button(tool, "Colour…"));
        if (!ui_test::run_until([] { return ui_test::shown<ColourWindow>() != nullptr; })) return nullptr;
        ColourWindow* w = ui_test::shown<ColourWindow>();
        w->move_to({620, 40});
        ui_test::run_for(60);
        return w;
    }
    static Swatch* swatch(ColourWindow* w, const std::string& name) {
        for (Swatch* s : w->swatches)
            if (s->colour().name == name) return s;
        // ASSERT macros cannot be used in a function that returns a value, so an unknown name is
        // recorded as a failure and null is returned.
        ADD_FAILURE() << "no swatch " << name;
        return nullptr;
    }
    static void press(WORD key) {
        ui_test::press_key(key);
        ui_test::run_for(60);
    }
    // The window's own pointer must not be used once it has closed, so the wait goes through a
    // Watch. The Watch has to be taken before the key or message that closes the window.
    static bool gone(const Watch& alive) {
        return ui_test::run_until([&] { return !alive.alive(); });
    }

};

TEST_F(ColourWindowTest, OpensFromEachToolOnItsOwnSystemIcon) {
    struct Case {
        const char* tool;
        bool drive;
        os::StockIcon kind;
    } cases[] = {{"folder tool", false, os::StockIcon::folder},
                 {"drive tool, a removable drive", true, os::StockIcon::drive_removable}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        ToolWindow* tool = c.drive ? static_cast<ToolWindow*>(open_tool<DriveIconApp>())
                                   : static_cast<ToolWindow*>(open_tool<FolderIconApp>());
        // The call log is emptied after the tool has opened, so the exact comparison below covers
        // only what the click on "Colour…" causes: one request, for this case's kind.
        sim::clear_calls();
        ColourWindow* w = open_colour(tool);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->title(), "Colour Icon");
        EXPECT_EQ(sim::calls("SHGetStockIconInfo"),
                  (std::vector<sim::Call>{{"SHGetStockIconInfo", std::to_string(static_cast<int>(c.kind))}}));
        // The system's own icon of the kind, coloured.
        EXPECT_TRUE(w->_icon == icon_images::coloured_icon(icon_images::system_icon(c.kind), w->colour));
        ASSERT_EQ(w->swatches.size(), icon_images::PALETTE.size());
        // Blue to begin with, ringed; no framed picture, so nothing to lay on it.
        EXPECT_EQ(w->caption->text(), "blue");
        EXPECT_TRUE(swatch(w, "blue")->chosen());
        EXPECT_EQ(Widget::from(GetFocus()), swatch(w, "blue"));
        EXPECT_EQ(
            std::count_if(w->swatches.begin(), w->swatches.end(), [](Swatch* s) { return s->chosen(); }), 1);
        EXPECT_FALSE(w->picture_chk->enabled());
        EXPECT_TRUE(of_hue(preview_front(w), Hue::blue)) << show(preview_front(w));
        EXPECT_TRUE(of_hue(strip_front(w), Hue::blue)) << show(strip_front(w));
        // The window holds the input: the tool takes none meanwhile.
        EXPECT_FALSE(IsWindowEnabled(tool->hwnd()));
        if (!c.drive) {
            const std::string path = ui_test::save_png(ui_test::capture(w), "colour_window_folder_blue.png");
            std::printf("screenshot: %s\n", path.c_str());
        }
        const Watch alive = w->watch();
        press(VK_ESCAPE);
        ASSERT_TRUE(gone(alive));
        EXPECT_TRUE(IsWindowEnabled(tool->hwnd()));
        // The tool is removed before the next case opens another at the same place on the screen.
        tool->destroy();
        ui_test::run_for(30);
    }
}

TEST_F(ColourWindowTest, AnUnreadableSystemIconIsAnErrorAndNoWindow) {
    auto* tool = open_tool<FolderIconApp>();
    sim::fail_stock_icon(5);
    // The watcher is in place before the click, so that it is there to answer the box whenever it
    // comes up.
    ui_test::BoxWatcher watcher;
    ui_test::click_middle(ui_test::button(tool, "Colour…"));
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 1; }));
    EXPECT_EQ(watcher.boxes()[0].title, "Error");
    // Only the fixed opening is compared; the text after the line break is left open.
    EXPECT_TRUE(watcher.boxes()[0].text.starts_with("Cannot read Windows' own icon:\n"))
        << watcher.boxes()[0].text;
    EXPECT_EQ(watcher.boxes()[0].icon, ui_test::Box::Icon::error);
    EXPECT_TRUE(ui_test::windows_of<ColourWindow>().empty());
    EXPECT_FALSE(tool->_ico);
}

TEST_F(ColourWindowTest, ASwatchClickedOrReachedByKeysRecoloursThePreviewAtOnce) {
    auto* tool = open_tool<FolderIconApp>();
    sim::clear_calls();
    ColourWindow* w = open_colour(tool);
    ASSERT_NE(w, nullptr);
    struct Case {
        const char* name;
        Hue hue;
    } cases[] = {{"red", Hue::red}, {"orange", Hue::red}, {"green", Hue::green}, {"indigo", Hue::blue}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui_test::click_middle(swatch(w, c.name));
        ASSERT_TRUE(ui_test::run_until([&] { return w->caption->text() == c.name; }));
        EXPECT_TRUE(swatch(w, c.name)->chosen());
        EXPECT_TRUE(of_hue(preview_front(w), c.hue)) << show(preview_front(w));
        EXPECT_TRUE(of_hue(strip_front(w), c.hue)) << show(strip_front(w));
    }
    // From red, the keys: Right to the next, Down a row, Left past the start wraps to the end.
    ui_test::click_middle(swatch(w, "red"));
    ASSERT_TRUE(ui_test::run_until([&] { return w->caption->text() == "red"; }));
    // The list is one walk, each key starting where the last one ended, so its order matters. Up
    // undoes Down, the first Left returns to red, and the second goes past the start to black.
    for (const auto& [key, name] : std::vector<std::pair<WORD, std::string>>{{VK_RIGHT, "orange"},
                                                                             {VK_DOWN, "purple"},
                                                                             {VK_UP, "orange"},
                                                                             {VK_LEFT, "red"},
                                                                             {VK_LEFT, "black"}}) {
        press(key);
        EXPECT_EQ(w->caption->text(), name);
        // The arrow keys move the focus along with the choice; a choice that moved alone would
        // leave the next key starting from the old swatch.
        EXPECT_EQ(Widget::from(GetFocus()), swatch(w, name));
    }
    // Every change recoloured the icon read at the opening.
    EXPECT_EQ(sim::calls("SHGetStockIconInfo").size(), 1u);
    // Tab leaves the palette at the chosen one and comes back to it.
    press(VK_TAB);
    // The palette is a single stop for Tab: one press passes all the remaining swatches.
    EXPECT_EQ(Widget::from(GetFocus()), w->other_btn);
    ui_test::press_key(VK_TAB, VK_SHIFT);
    ui_test::run_for(60);
    EXPECT_EQ(Widget::from(GetFocus()), swatch(w, "black"));
}

TEST_F(ColourWindowTest, ThePictureGoesOnOnlyOnceOneIsFramedAndShowsOnThePreview) {
    auto* tool = open_tool<FolderIconApp>();
    ColourWindow* w = open_colour(tool);
    ASSERT_NE(w, nullptr);
    ui_test::click_middle(w->picture_chk);
    ui_test::run_for(80);
    EXPECT_FALSE(w->picture_var.get()) << "disabled without a framed picture";
    // The window is closed and opened again after the picture is framed, and the tick box is then
    // expected to be enabled from the start.
    press(VK_ESCAPE);

    // A framed picture of a colour the folder has nowhere.
    const Color magenta(230, 20, 200);
    Image picture = ui_test::photo_like(256, 256);
    for (int y = 64; y < 192; ++y)
        for (int x = 64; x < 192; ++x) picture.at(x, y) = {magenta.r, magenta.g, magenta.b, 255};
    // The framed picture is handed straight to the tool, as a finished edit would do, without
    // going through the crop editor.
    tool->_edit_done(picture);
    w = open_colour(tool);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->picture_chk->enabled());
    // Checked before the tick as well, so that finding the magenta afterwards can only come from
    // the picture. The required distance drops from above 60 to below 12, which leaves room for
    // the blending of scaling down.
    EXPECT_GT(ui_test::nearest(ui_test::render(w->pv), magenta), 60);
    ui_test::click_middle(w->picture_chk);
    ASSERT_TRUE(ui_test::run_until([&] { return w->picture_var.get(); }));
    ui_test::run_for(40);
    EXPECT_LT(ui_test::nearest(ui_test::render(w->pv), magenta), 12) << "the picture on the 128 preview";
    // The front panel still shows the colour around the picture.
    EXPECT_TRUE(of_hue(ui_test::pixel(ui_test::render(w->pv), 1 + 64, 1 + 54), Hue::blue));
    const std::string path = ui_test::save_png(ui_test::capture(w), "colour_window_folder_picture.png");
    std::printf("screenshot: %s\n", path.c_str());

    const Watch alive = w->watch();
    press(VK_RETURN);
    ASSERT_TRUE(gone(alive));
    EXPECT_EQ(tool->info_v.get(), "Colour: blue, with the picture");
    // Opened again: the colour and the tick as they were used.
    w = open_colour(tool);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->picture_var.get());
    EXPECT_EQ(w->caption->text(), "blue");
}

TEST_F(ColourWindowTest, EnterUsesTheIconAndTheToolIsReadyWithIt) {
    struct Case {
        const char* tool;
        bool drive;
        const char* file;
        const char* ready;
        const char* status;
    } cases[] = {{"folder tool", false, "folder_icon.ico", "Image ready! Click Apply.", "Image ready"},
                 {"drive tool", true, "drive_icon.ico", "Icon ready! Click Apply.", "Icon ready"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        ToolWindow* tool = c.drive ? static_cast<ToolWindow*>(open_tool<DriveIconApp>())
                                   : static_cast<ToolWindow*>(open_tool<FolderIconApp>());
        ColourWindow* w = open_colour(tool);
        ASSERT_NE(w, nullptr);
        ui_test::click_middle(swatch(w, "red"));
        ASSERT_TRUE(ui_test::run_until([&] { return w->caption->text() == "red"; }));
        const Watch alive = w->watch();
        press(VK_RETURN);
        ASSERT_TRUE(gone(alive));

        // Fatal on failure, because the path is dereferenced in the lines that follow.
        ASSERT_TRUE(tool->_ico);
        EXPECT_EQ(*tool->_ico, winsvc::join_path(tool->_tmp, c.file));
        EXPECT_EQ(tool->conv_l->text(), c.ready);
        EXPECT_EQ(tool->conv_l->fg(), Color(GREEN));
        EXPECT_EQ(tool->status_v.get(), c.status);
        EXPECT_EQ(tool->info_v.get(), "Colour: red");
        EXPECT_EQ(tool->default_button(), tool->apply_btn);
        // The thumbnail is 96 pixels inside a 1-pixel ring, so the pixel read is (1 + 48, 1 + 62),
        // that is (49, 63).
        const Color thumb =
            ui_test::pixel(ui_test::render(tool->thumb_cv), 1 + 48, 1 + static_cast<int>(96 * FRONT_Y));
        EXPECT_TRUE(of_hue(thumb, Hue::red)) << show(thumb);
        // Nine entries of SIZES, which Windows' own reader draws at each size asked, in red.
        const auto entries = icon_images::read_ico_entries(*tool->_ico);
        // The count must match before the loop, which uses one index for both the entries and
        // SIZES.
        ASSERT_EQ(entries.size(), icon_images::SIZES.size());
        for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].width(), icon_images::SIZES[i]);
        if (!c.drive) {
            for (int side : {256, 48, 16}) {
                const auto front = loaded_front(*tool->_ico, side);
                ASSERT_TRUE(front) << side;
                EXPECT_TRUE(of_hue(*front, Hue::red)) << side << ": " << show(*front);
            }
        }
        tool->destroy();
        ui_test::run_for(30);
    }
}

TEST_F(ColourWindowTest, CancelAndACancelledColourDialogChangeNothing) {
    auto* tool = open_tool<FolderIconApp>();
    // The tool starts with an icon already made from a picture, so "nothing changed" is tested
    // against real values and not just against an empty state.
    tool->_edit_done(ui_test::photo_like(256, 256));
    const auto ico = tool->_ico;
    const std::string info = tool->info_v.get();
    ColourWindow* w = open_colour(tool);
    ASSERT_NE(w, nullptr);
    ui_test::click_middle(swatch(w, "green"));
    ASSERT_TRUE(ui_test::run_until([&] { return w->caption->text() == "green"; }));

    // "Other colour…": the system's dialog over the window, opened on the colour; Escape leaves it.
    ui_test::UserScript user;
    COLORREF shown_on = 0;
    // The step pairs a condition with an action: once the dialog is up, its fields are read and
    // Escape is pressed. It is prepared before the click and carried out by run below.
    user.then(
        "the colour dialog", [&] { return colour_dialog(w) != nullptr; },
        [&] {
            // Fields 706, 707 and 708 hold red, green and blue. They are joined in COLORREF order
            // with red lowest, so 0x12, 0x34 and 0xd6 would give 0x00d63412, which can be compared
            // directly with RGB().
            shown_on = GetDlgItemInt(colour_dialog(w), 706, nullptr, FALSE) |
                       GetDlgItemInt(colour_dialog(w), 707, nullptr, FALSE) << 8 |
                       GetDlgItemInt(colour_dialog(w), 708, nullptr, FALSE) << 16;
            ui_test::press_key(VK_ESCAPE);
        });
    ui_test::click_middle(w->other_btn);
    EXPECT_TRUE(user.run(15000)) << user.waiting_for();
    ASSERT_TRUE(ui_test::run_until([&] { return colour_dialog(w) == nullptr; }));
    ui_test::run_for(60);
    // Green is taken by its place in the palette, so reordering PALETTE means changing this index,
    // and likewise the 5 used at the end of the test.
    const icon_images::Colour green = icon_images::PALETTE[3].colour;
    EXPECT_EQ(shown_on, RGB(green.r, green.g, green.b));
    EXPECT_EQ(w->caption->text(), "green");
    EXPECT_TRUE(of_hue(preview_front(w), Hue::green));
    EXPECT_EQ(GetActiveWindow(), w->hwnd());

    // The dialog's own colour taken: typed into its fields, Enter.
    ui_test::UserScript mix;
    mix.then(
        "the colour dialog", [&] { return colour_dialog(w) != nullptr; },
        [&] {
            HWND d = colour_dialog(w);
            SetDlgItemInt(d, 706, 0x12, FALSE);
            SetDlgItemInt(d, 707, 0x34, FALSE);
            SetDlgItemInt(d, 708, 0xd6, FALSE);
            // The OK command is posted rather than sent, so this step returns before the dialog
            // starts to close.
            PostMessageW(d, WM_COMMAND, IDOK, 0);
        });
    ui_test::click_middle(w->other_btn);
    EXPECT_TRUE(mix.run(15000)) << mix.waiting_for();
    // A colour outside the palette has no name, so the caption shows its hex form, made of the
    // three values typed in: 12, 34 and d6.
    ASSERT_TRUE(ui_test::run_until([&] { return w->caption->text() == "#1234d6"; }));
    EXPECT_TRUE(of_hue(preview_front(w), Hue::blue)) << show(preview_front(w));
    EXPECT_TRUE(std::none_of(w->swatches.begin(), w->swatches.end(), [](Swatch* s) { return s->chosen(); }));

    // Escape, then the close box: the tool as it was.
    for (bool close_box : {false, true}) {
        SCOPED_TRACE(close_box ? "close box" : "Escape");
        // The first pass closes the window still open from the steps above, with the mixed colour
        // in it; only the second needs a new one.
        if (close_box) w = open_colour(tool);
        ASSERT_NE(w, nullptr);
        const Watch alive = w->watch();
        if (close_box) {
            // This is the message Windows itself sends when the close box is clicked.
            PostMessageW(w->hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
        } else {
            press(VK_ESCAPE);
        }
        ASSERT_TRUE(gone(alive));
        EXPECT_EQ(tool->_ico, ico);
        EXPECT_EQ(tool->info_v.get(), info);
        EXPECT_EQ(tool->conv_l->text(), "Image ready! Click Apply.");
        // Green and the mixed colour were both tried in the window, yet the tool keeps its earlier
        // colour: a choice reaches it only when the icon is used.
        EXPECT_EQ(tool->_colour, icon_images::PALETTE[5].colour);
    }
}

TEST_F(ColourWindowTest, AColouredFolderIsAppliedEndToEnd) {
    const std::string folder = "C:\\Users\\User\\Projects";
    os::create_folders(folder);
    auto* tool = open_tool<FolderIconApp>();
    tool->folder_path.set(folder);
    ColourWindow* w = open_colour(tool);
    ASSERT_NE(w, nullptr);
    ui_test::click_middle(swatch(w, "green"));
    ASSERT_TRUE(ui_test::run_until([&] { return w->caption->text() == "green"; }));
    const Watch alive = w->watch();
    press(VK_RETURN);
    ASSERT_TRUE(gone(alive));
    // The bytes are kept before Apply is clicked, so the later comparison does not depend on what
    // becomes of the tool's own file.
    const std::string made = os::read_file(*tool->_ico);

    ui_test::BoxWatcher watcher;
    ui_test::click_middle(tool->apply_btn);
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 1; }, 20000));
    EXPECT_EQ(watcher.boxes()[0].title, "Success!") << watcher.boxes()[0].text;

    // desktop.ini names the stored icon, which is the coloured one as it was made.
    const auto [icon, status] = folder_icons::get_folder_icon_status(folder);
    ASSERT_TRUE(icon) << status;
    EXPECT_TRUE(icon->starts_with(folder_icons::FOLDER_ICON_STORE + "\\")) << *icon;
    EXPECT_TRUE(icon->ends_with(".ico")) << *icon;
    // Compared byte for byte, so storing the icon must copy the file as it is and not encode it
    // again.
    EXPECT_EQ(os::read_file(*icon), made);
    const auto entries = icon_images::read_ico_entries(*icon);
    ASSERT_EQ(entries.size(), icon_images::SIZES.size());
    // Index 3 must be the 48-pixel entry, as the coordinates below are worked out for that size:
    // (24, 31), with no ring to add because this is the bare image.
    const auto& e48 = entries[3];
    EXPECT_TRUE(of_hue(ui_test::pixel(e48, static_cast<int>(48 * FRONT_X), static_cast<int>(48 * FRONT_Y)),
                       Hue::green));
}

}  // namespace
