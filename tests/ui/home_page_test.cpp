// The home window, built and driven in-process; administrator rights come from the simulated
// Windows, so that both cases can be had under Wine (where the user is always an administrator).
#include <gtest/gtest.h>

#include "app/home_page.h"
#include "platform/os.h"
#include "platform/simulated/machine.h"
#include "toolkit/check.h"
#include "toolkit/dpi.h"
#include "toolkit/event_loop.h"
#include "toolkit/label.h"
#include "toolkit/text.h"
#include "ui/flat_btn.h"
#include "ui/tool_window.h"
#include "ui_test_support.h"
#include "winsvc/shell_menu.h"
#include "winsvc/shell_services.h"

namespace {

using namespace ui;
using app::HomePage;
using ui_test::all_of;

// Fixture for the home window. A test puts the simulated machine into the state it wants, calls
// open() and reads widgets through raw pointers; these hold only until close_all_windows(), which
// TearDown calls and which some tests also call between rounds.
class HomePageTest : public testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        // Comes after the reset, so that the Windows version is read from the fresh simulated
        // machine and is not left over from a test that had set another.
        winsvc::init_win_ver();
        SetCursorPos(0, 0);  // no button is under the pointer
    }
    void TearDown() override {
        ui_test::close_all_windows();
        // Zero takes the override off again: the DPI test sets 144, while the other tests compare
        // plain 96 DPI pixels, such as the margins 28 × 22.
        set_dpi_override(0);
    }

    // The rights are set before the window is built, since the tests look for the banner as soon
    // as this returns. The event loop then runs for 50 ms, so that the window is shown and laid
    // out before its rectangles are read.
    static HomePage* open(bool admin) {
        sim::set_admin(admin);
        auto* home = new HomePage();
        ui_test::run_for(50);
        return home;
    }

    // Looks only at the window's direct children, and goes by the mark, not by text or type. A
    // list lets a test tell a missing banner (size 0) from a doubled one (size 2), which a bare
    // pointer could not.
    static std::vector<Widget*> banners(HomePage* home) {
        std::vector<Widget*> out;
        for (Widget* child : home->children())
            if (child->has_mark(app::ADMIN_BANNER_MARK)) out.push_back(child);
        return out;
    }
};

// What one label should look like. Rows are compared by index with the labels found, so their
// order in the table is part of the check.
struct LabelRow {
    std::string text;
    Color fg, bg;
    FontSpec font;
};

TEST_F(HomePageTest, TitleTextsColoursAndOrderFollowTheTable) {
    HomePage* home = open(true);
    EXPECT_EQ(home->title(), "Brisvale  v13.0  —  Windows 10");
    EXPECT_EQ(home->background(), Color(BG));
    EXPECT_TRUE(banners(home).empty());

    const std::vector<LabelRow> expected{
        {"  Brisvale  v13.0", ACCENT, BG, bold_font(18)},
        {"Windows 10 • Choose your mode below", GREEN, SURFACE, bold_font(10)},
        {"💾 CHANGE DRIVE ICON", TEAL, SURFACE, bold_font(14)},
        {"Set custom icons for:\n• C:\\, D:\\, E:\\ drives\n• USB flash drives\n• External hard disks\n"
         "• Any removable media",
         TEXT, SURFACE, font(10)},
        {"📁 CHANGE FOLDER ICON", PURPLE, SURFACE, bold_font(14)},
        {"Set custom icons for:\n• Any folder on your PC\n• Documents, Downloads\n• Project folders\n"
         "• Auto-hide icon files",
         TEXT, SURFACE, font(10)},
        {"✨ Features:", YELLOW, BG, bold_font(11)},
        {"• Drive icons  • Folder icons  • Crop editor  • Registry integration  • Instant refresh", SUBTEXT,
         BG, font(9)},
    };
    // The search goes down into nested frames, since the panels' labels are among these: first the
    // name and the info strip, then title and text of the drive panel, the same of the folder
    // panel, and last the two feature lines.
    const auto labels = all_of<Label>(home);
    // Asserted, not merely expected, because the loop below uses one index for both lists.
    ASSERT_EQ(labels.size(), expected.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(labels[i]->text(), expected[i].text);
        EXPECT_EQ(labels[i]->fg(), expected[i].fg);
        EXPECT_EQ(labels[i]->background(), expected[i].bg);
        EXPECT_EQ(labels[i]->font(), expected[i].font);
        // Every character has a face that draws it: no boxes, under Wine as on Windows.
        EXPECT_TRUE(missing_characters(labels[i]->font(), 96, labels[i]->text()).empty());
    }

    const auto buttons = all_of<Button>(home);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->text(), "  Open Drive Icon Tool  ");
    EXPECT_EQ(buttons[0]->look(), flat_btn_look({.accent = true, .font_size = 12, .bold = true}));
    EXPECT_EQ(buttons[1]->text(), "  Open Folder Icon Tool  ");
    EXPECT_EQ(buttons[1]->look(),
              flat_btn_look({.accent = true, .color = PURPLE, .font_size = 12, .bold = true}));

    // The layout: margins 28 × 22, the order top to bottom, the strips filling the width, the panels
    // side by side in equal shares with 10 + 10 between them, the buttons centred in them.
    // Under the mode row, the right-click menu's check button, anchored left.
    const auto& top = home->children();
    // With rights there are five children; a banner would be a sixth, at index 5. Asserted because
    // the rectangles below are taken by index up to 4.
    ASSERT_EQ(top.size(), 5u);
    RECT client;
    GetClientRect(home->hwnd(), &client);
    const layout::Rect header = top[0]->rect(), strip = top[1]->rect(), row = top[2]->rect(),
                       menu = top[3]->rect(), features = top[4]->rect();
    EXPECT_EQ(header.x, 28);
    EXPECT_EQ(header.y, 22);
    EXPECT_EQ(strip.y, header.bottom() + 4);
    EXPECT_EQ(row.y, strip.bottom() + 20 + 10);
    EXPECT_EQ(menu.y, row.bottom() + 10);
    EXPECT_EQ(menu.x, 28);
    EXPECT_EQ(features.y, menu.bottom() + 4);
    // The window is exactly as high as its content: below the last strip only the margin of 22
    // remains. With a banner, the banner takes this place.
    EXPECT_EQ(features.bottom() + 22, client.bottom);
    for (const layout::Rect& r : {strip, row, features}) {
        EXPECT_EQ(r.x, 28);
        EXPECT_EQ(r.right(), client.right - 28);
    }
    const auto& panels = dynamic_cast<Frame*>(top[2])->children();
    ASSERT_EQ(panels.size(), 2u);
    // Nested widgets give their rectangles in the window's coordinates too, not in their parent's:
    // the drive panel's x is compared with the row's own x of 28, not with 0.
    const layout::Rect drive = panels[0]->rect(), folder = panels[1]->rect();
    EXPECT_EQ(drive.x, row.x);
    EXPECT_EQ(folder.x, drive.right() + 20);
    EXPECT_EQ(folder.right(), row.right());
    // Equal shares of the spare width: each grows by as much beyond its own natural width.
    EXPECT_LE(std::abs((drive.width - panels[0]->node().size.width) -
                       (folder.width - panels[1]->node().size.width)),
              1);
    EXPECT_EQ(drive.height, row.height);
    EXPECT_EQ(folder.height, row.height);
    for (std::size_t i = 0; i < 2; ++i) {
        const layout::Rect b = buttons[i]->rect(), panel = panels[i]->rect();
        // The space on the two sides may differ by one pixel, as an odd remainder cannot be
        // halved: 101 spare pixels make 50 and 51.
        EXPECT_LE(std::abs((b.x - panel.x) - (panel.right() - b.right())), 1);
        // The panel titles are labels 2 and 4: two labels stand before the panels, and each panel
        // has a title and a text. So i = 0 gives 2 (drive) and i = 1 gives 4 (folder).
        EXPECT_EQ(labels[2 + 2 * i]->rect().x, panel.x + 20);
    }
}

TEST_F(HomePageTest, TitleAndInfoStripShowTheSameWindowsGeneration) {
    // Both versions begin with 10.0 and differ only in the build, so the generation has to come
    // from the build number: 19045 is Windows 10, 22631 is Windows 11.
    for (const auto& [version, generation] : {std::pair{"10.0.19045", "10"}, std::pair{"10.0.22631", "11"}}) {
        sim::set_windows_version(version);
        // SetUp has already read a version, so it must be read again after the change, and before
        // the window is opened with its title.
        winsvc::init_win_ver();
        HomePage* home = open(true);
        EXPECT_EQ(home->title(), std::string("Brisvale  v13.0  —  Windows ") + generation);
        EXPECT_EQ(all_of<Label>(home)[1]->text(),
                  std::string("Windows ") + generation + " • Choose your mode below");
        ui_test::close_all_windows();
    }
}

TEST_F(HomePageTest, BannerStandsAtTheBottomWithoutRights) {
    HomePage* home = open(false);
    const auto found = banners(home);
    ASSERT_EQ(found.size(), 1u);
    auto* banner = dynamic_cast<Frame*>(found[0]);
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(home->children().back(), banner);
    EXPECT_EQ(banner->background(), Color(YELLOW));

    const auto label = all_of<Label>(banner);
    // Searched inside the banner only, so the two mode buttons of the home window are not counted.
    const auto button = all_of<Button>(banner);
    ASSERT_EQ(label.size(), 1u);
    ASSERT_EQ(button.size(), 1u);
    EXPECT_EQ(label[0]->text(), "  Not running as Administrator — Some features may fail!");
    EXPECT_EQ(label[0]->fg(), Color("#1e1e2e"));
    EXPECT_EQ(label[0]->font(), bold_font(9));
    EXPECT_EQ(button[0]->text(), "Restart as Admin");
    EXPECT_EQ(button[0]->look(), restart_button_look());

    // Below the features strip with 10 between, filling the width; label at the left, button at
    // the right, inside the inner margin 10 × 8.
    RECT client;
    GetClientRect(home->hwnd(), &client);
    // Index 4 is the features strip, which is the last child when there is no banner; here the
    // banner follows it at index 5.
    const layout::Rect b = banner->rect(), features = home->children()[4]->rect();
    EXPECT_EQ(b.y, features.bottom() + 10);
    EXPECT_EQ(b.x, 28);
    EXPECT_EQ(b.right(), client.right - 28);
    EXPECT_EQ(b.bottom() + 22, client.bottom);
    EXPECT_EQ(label[0]->rect().x, b.x + 10);
    EXPECT_EQ(button[0]->rect().right(), b.right() - 10);
    EXPECT_GE(button[0]->rect().y, b.y + 8);
}

TEST_F(HomePageTest, RestartAsAdminRelaunchesElevatedOrSaysWhyNotAndGoesOn) {
    // This path has 38 characters; two quotes, a space and the closing NUL make 42. With the
    // argument of 40,000 that is the 40,042 in the "too long" message.
    const std::string program = "C:\\Program Files\\Brisvale\\brisvale.exe";
    // `starts` is what the simulated machine is told to answer to the elevated start. In the last
    // case it is true and still no call is expected: the length is refused before the start is
    // tried, hence runas_calls 0.
    const struct {
        const char* what;
        std::vector<std::string> words;
        bool starts;
        const char* reason;  // the box's reason, "" when the copy starts
        std::size_t runas_calls;
    } cases[] = {
        {"the elevated copy starts", {"brisvale.exe"}, true, "", 1},
        {"declined", {"brisvale.exe"}, false, "the elevated start was declined or could not be made.", 1},
        // 42 units of quoted program, space and NUL, and 40,000 of the argument.
        {"too long",
         {"brisvale.exe", std::string(40000, 'x')},
         true,
         "its arguments would make a command line of 40,042 characters, and Windows takes at most 32,767.",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::set_program(program, c.words);
        // The calls are counted for each case on its own, so those recorded in the case before are
        // dropped first.
        sim::clear_calls();
        sim::set_runas_starts(c.starts);
        HomePage* home = open(false);
        Button* restart = all_of<Button>(banners(home)[0])[0];
        // Must be in place before the click: in the failing cases click() comes back only once the
        // box is answered, and until then this function cannot do anything about it.
        ui_test::BoxWatcher watcher;
        if (!*c.reason) {
            // The simulated machine's ExitProcess returns by throwing.
            EXPECT_THROW(restart->click(), sim::ProcessExited);
            EXPECT_TRUE(watcher.boxes().empty());
        } else {
            restart->click();  // returns once the box is answered
            ASSERT_EQ(watcher.boxes().size(), 1u);
            EXPECT_EQ(watcher.boxes()[0].title, "Restart as Admin");
            EXPECT_EQ(watcher.boxes()[0].text, std::string("Brisvale was not restarted as administrator: ") +
                                                   c.reason +
                                                   "\n\nBrisvale goes on without administrator rights.");
            EXPECT_EQ(watcher.boxes()[0].icon, ui_test::Box::Icon::warning);
            ui_test::run_for(50);
            EXPECT_TRUE(home->shown());
            EXPECT_TRUE(sim::calls("ExitProcess").empty());
        }
        // A recorded call holds the arguments in ShellExecuteW's own order: index 0 is the window,
        // 1 the verb, 2 the file.
        const auto calls = sim::calls("ShellExecuteW");
        ASSERT_EQ(calls.size(), c.runas_calls);
        if (!calls.empty()) {
            EXPECT_EQ(calls[0][1], "runas");
            EXPECT_EQ(calls[0][2], program);
        }
        ui_test::close_all_windows();
    }
}

// The tool window on the screen, if one is open.
ToolWindow* open_tool() {
    return ui_test::shown<ToolWindow>();
}

// What the home window looked like while each tool window was open; the test closes each tool from
// a posted task, since the home window's button waits inside the event loop until it is gone.
struct Visits {
    std::vector<std::string> titles;
    // This flag and the next start true and are and-ed at each visit, so a single bad visit leaves
    // them false to the end, whatever the later ones show.
    bool home_hidden_while_open = true;
    bool parent_was_home = true;

    // Call this before clicking the mode button, as the click may not return while the tool is
    // open. The task posts itself again until a tool window is there, then notes what it sees and
    // closes it. It keeps `this` and `home` by reference, so both must outlive it.
    void close_when_open(HomePage& home, bool admin_meanwhile, bool with_back_button) {
        post([this, &home, admin_meanwhile, with_back_button] {
            ToolWindow* tool = open_tool();
            if (!tool) return close_when_open(home, admin_meanwhile, with_back_button);
            titles.push_back(tool->title());
            home_hidden_while_open = home_hidden_while_open && !home.shown();
            parent_was_home = parent_was_home && tool->owner() == &home && tool->home_page == &home;
            // Changed while the tool is open, so the home window can only get its banner right by
            // asking for the rights again on return.
            sim::set_admin(admin_meanwhile);
            if (with_back_button) {
                ui_test::click(all_of<Button>(tool).front());  // "← Back to Home"
            } else {
                // Posted, not sent, so this task has returned before the window begins to close.
                PostMessageW(tool->hwnd(), WM_CLOSE, 0, 0);  // its close box
            }
        });
    }
};

TEST_F(HomePageTest, EachModeOpensItsToolAndEachReturnLeavesTheBannerTheRightsCallFor) {
    HomePage* home = open(false);
    Button* drive_button = all_of<Button>(home)[0];
    Button* folder_button = all_of<Button>(home)[1];

    struct Step {
        Button* button;
        bool admin_meanwhile;  // the rights the machine has while the tool is open
        bool back_button;      // closed with "← Back to Home", or with the close box
        std::size_t banners_after;
    };
    // The window starts without rights, with a banner. Step 0 keeps it that way (1), step 1 gains
    // the rights (0), step 2 loses them again (1), and step 3 leaves them lost (1).
    const std::vector<Step> steps{{drive_button, false, true, 1},
                                  {drive_button, true, false, 0},
                                  {folder_button, false, true, 1},
                                  {folder_button, false, false, 1}};
    Visits visits;
    // A count of 1 before and after would not show whether the banner was replaced; the watch
    // does, by telling whether the old widget still lives. After step 1 there is no new banner, so
    // step 2 still asks about the one from step 0.
    Watch previous_banner = banners(home)[0]->watch();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        visits.close_when_open(*home, steps[i].admin_meanwhile, steps[i].back_button);
        ui_test::click(steps[i].button);
        // Waits for all three: the task has noted this visit, the home window is back, and the
        // tool is gone. With fewer, the banner could be read in the middle of the return.
        ASSERT_TRUE(ui_test::run_until(
            [&] { return visits.titles.size() == i + 1 && home->shown() && !open_tool(); }));
        const auto now = banners(home);
        ASSERT_EQ(now.size(), steps[i].banners_after);
        // A fresh banner each time, in the same place: the bottom.
        EXPECT_FALSE(previous_banner.alive());
        if (!now.empty()) {
            EXPECT_EQ(home->children().back(), now[0]);
            previous_banner = now[0]->watch();
        }
    }
    EXPECT_EQ(visits.titles,
              (std::vector<std::string>{
                  "Drive Icon Tool  —  Windows 10  (v13.0)", "Drive Icon Tool  —  Windows 10  (v13.0)",
                  "Folder Icon Tool  —  Windows 10", "Folder Icon Tool  —  Windows 10"}));
    EXPECT_TRUE(visits.home_hidden_while_open);
    EXPECT_TRUE(visits.parent_was_home);
}

TEST_F(HomePageTest, TheMenuCheckButtonPutsTheEntryInExplorersMenuAndTakesItOut) {
    const std::string program = "C:\\Program Files\\Brisvale\\brisvale.exe";
    os::create_folders("C:\\Program Files\\Brisvale");
    os::write_file(program, "MZ");
    sim::set_program(program, {"brisvale.exe"});
    HomePage* home = open(false);
    auto* check = all_of<CheckButton>(home).at(0);
    EXPECT_EQ(check->text(), "  Show in Explorer's right-click menu");
    EXPECT_FALSE(check->selected());
    ui_test::click(check);
    ASSERT_TRUE(ui_test::run_until([&] { return check->selected(); }));
    // Read from the installed state itself, so a tick without an entry behind it would fail here.
    EXPECT_EQ(winsvc::shell_menu_report(winsvc::shell_menu_status()), "Installed for " + program + ".");
    // A new home window finds it ticked; unticking takes the entry out.
    ui_test::close_all_windows();
    home = open(false);
    // The old pointer belonged to the window just closed, so the check button is looked up again
    // in the new one.
    check = all_of<CheckButton>(home).at(0);
    EXPECT_TRUE(check->selected());
    ui_test::click(check);
    ASSERT_TRUE(ui_test::run_until([&] { return !check->selected(); }));
    EXPECT_EQ(winsvc::shell_menu_status().installed, 0);
}

// Another program's entries of the same name stay theirs: the box stays unticked and says why.
TEST_F(HomePageTest, TheMenuCheckButtonLeavesAnotherProgramsEntryAlone) {
    // Every place is taken by the other program, so there is none left where an entry could go in,
    // and the message can end with "Nothing was installed."
    for (const auto& place : winsvc::SHELL_MENU_PLACES)
        sim::registry_set(os::Hive::current_user, winsvc::CLASSES + "\\" + place.key + "\\command", "",
                          "\"C:\\Other\\other.exe\" \"%V\"");
    HomePage* home = open(false);
    auto* check = all_of<CheckButton>(home).at(0);
    ui_test::BoxWatcher watcher;
    ui_test::click(check);
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 1; }));
    EXPECT_FALSE(check->selected());
    EXPECT_EQ(watcher.boxes()[0].icon, ui_test::Box::Icon::warning);
    EXPECT_NE(watcher.boxes()[0].text.find("Directory\\shell\\Brisvale belongs to another program"), std::string::npos)
        << watcher.boxes()[0].text;
    EXPECT_TRUE(watcher.boxes()[0].text.ends_with("Nothing was installed.")) << watcher.boxes()[0].text;
    for (const auto& place : winsvc::SHELL_MENU_PLACES)
        EXPECT_EQ(sim::registry_get(os::Hive::current_user, winsvc::CLASSES + "\\" + place.key + "\\command", ""),
                  "\"C:\\Other\\other.exe\" \"%V\"");
}

// The counterpart of the step test: the rights stay throughout, and coming back from either tool
// must not add a banner.
TEST_F(HomePageTest, WithRightsTheBannerNeverShows) {
    HomePage* home = open(true);
    Visits visits;
    for (std::size_t i = 0; i < 2; ++i) {
        visits.close_when_open(*home, true, false);
        ui_test::click(all_of<Button>(home)[i]);
        ASSERT_TRUE(ui_test::run_until(
            [&] { return visits.titles.size() == i + 1 && home->shown() && !open_tool(); }));
        EXPECT_TRUE(banners(home).empty());
    }
}

TEST_F(HomePageTest, PixelConstantsFollowTheMonitorsDpi) {
    // Set before the window is built. 144 / 96 is 1.5, so each pixel constant grows by half: 28 to
    // 42, 22 to 33, 4 to 6 and 10 to 15.
    set_dpi_override(144);
    HomePage* home = open(false);
    const auto& top = home->children();
    EXPECT_EQ(top[0]->rect().x, 42);                                // 28 at 96 DPI
    EXPECT_EQ(top[0]->rect().y, 33);                                // 22
    EXPECT_EQ(top[1]->rect().y, top[0]->rect().bottom() + 6);       // 4
    EXPECT_EQ(top.back()->rect().y, top[4]->rect().bottom() + 15);  // the banner's 10
    // 18 points are 18 × 144 / 72 = 36 pixels here, against 24 at 96 DPI.
    EXPECT_GT(top[0]->rect().height, 30);                           // 18-point text at 1.5 times
    std::printf("screenshot: %s\n", ui_test::save_png(ui_test::capture(home), "home_144dpi.png").c_str());
}

TEST_F(HomePageTest, ScreenshotsWithAndWithoutTheBanner) {
    for (bool admin : {true, false}) {
        HomePage* home = open(admin);
        const icon_images::Image shot = ui_test::capture(home);
        const std::string path = ui_test::save_png(shot, admin ? "home.png" : "home_banner.png");
        std::printf("screenshot: %s\n", path.c_str());
        // What is on the screen is the palette: the window, a mode panel, the banner.
        EXPECT_EQ(ui_test::pixel(shot, 5, 5), Color(BG));
        // Child 2 is the mode row, and its first child the drive panel. A point 3 pixels in from
        // the corner is still bare background, since the panel's content begins 20 in; the
        // banner's inner margin of 10 × 8 allows the same below.
        const layout::Rect panel = dynamic_cast<Frame*>(home->children()[2])->children()[0]->rect();
        EXPECT_EQ(ui_test::pixel(shot, panel.x + 3, panel.y + 3), Color(SURFACE));
        if (!admin) {
            const layout::Rect banner = home->children().back()->rect();
            EXPECT_EQ(ui_test::pixel(shot, banner.x + 3, banner.y + 3), Color(YELLOW));
        }
        ui_test::close_all_windows();
    }
}

}  // namespace
