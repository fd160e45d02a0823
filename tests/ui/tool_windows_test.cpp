// The drive and folder tool windows against the simulated Windows, which gives them the drives,
// registry entries and rights that Wine cannot: their lines and choices, their checks, questions
// and warnings, and what reaches the pipelines.
#include <gtest/gtest.h>

#include <mutex>

#include "app/first_window.h"
#include "app/home_page.h"
#include "drive_icons/drive_icon_files.h"
#include "folder_icons/folder_icon_store.h"
#include "icon_images/picture.h"
#include "platform/simulated/machine.h"
#include "platform/simulated/state.h"
#include "toolkit/entry.h"
#include "toolkit/event_loop.h"
#include "ui/crop_editor.h"
#include "ui/drive_icon_app.h"
#include "ui/folder_icon_app.h"
#include "ui/step_log.h"
#include "held_machine.h"
#include "tool_fixture.h"
#include "ui_test_support.h"
#include "winsvc/marker_files.h"
#include "winsvc/shell_services.h"

namespace {

using namespace ui;
using icon_images::Image;

// Follows the drive letter in a registry path: for drive E the tests build REG_BASE + "\\E" +
// DEFAULT_ICON, under local_machine.
const std::string DEFAULT_ICON = "\\DefaultIcon";

using ui_test::HeldMachine;

// Adds to ToolFixture the steps a user takes in a tool window and the ways to read back what came
// of them. The drop and several-folder fixtures below derive from it for the same helpers.
class ToolWindowsTest : public ui_test::ToolFixture {
protected:
    // Opens a tool that returns to the fixture's home window when it closes. The pointer is a
    // plain one that nobody here deletes: it is good only until the window is closed or destroyed,
    // so tests that go beyond that point hold a Watch or a copied string instead.
    template <class App>
    App* open() {
        auto* app = new App(home);
        app->move_to({60, 20});
        // The event loop has to run before the window is looked at or clicked, because the
        // messages queued by its creation and move are handled there.
        ui_test::run_for(40);
        return app;
    }
    // The user confirms the crop editor: what its "Use this icon" hands over.
    static void confirm_picture(ToolWindow* tool) { tool->_edit_done(Image(256, 256, {40, 120, 200, 255})); }
    // Chooses the drive at `index` as the user does, with the keyboard on the closed list.
    static void choose(DriveIconApp* app, int index) {
        // Key presses go to the window with the focus, so the list needs it before the first one.
        SetFocus(app->combo->hwnd());
        // One key a round, with the direction worked out afresh: from 0 to 2 it is down twice,
        // from 2 to 1 up once. An index already chosen presses nothing. One outside the list ends
        // in the failed wait below, which leaves this helper but not the test that called it.
        while (app->combo->current() != index) {
            const int before = app->combo->current();
            ui_test::press_key(before < index ? VK_DOWN : VK_UP);
            // Without this wait the next round could read the old index and press a key too many.
            ASSERT_TRUE(ui_test::run_until([&] { return app->combo->current() != before; }));
        }
        // Gives the window time to follow the new choice with its lines and its eject box.
        ui_test::run_for(30);
    }
    // Finds a button by its caption, padding spaces included as the callers write them. A missing
    // one is recorded as a failure naming the caption, but ADD_FAILURE does not stop the test and
    // null is still returned.
    static Button* button(Widget* window, const std::string& text) {
        Button* found = ui_test::button(window, text);
        if (!found) ADD_FAILURE() << "no button " << text;
        return found;
    }

    // Searches the open logs for those owned by this tool, so that the log of another window is
    // not counted. Tests take the number of logs as the number of jobs started.
    static std::vector<StepLog*> logs_of(Window* tool) {
        std::vector<StepLog*> out;
        for (StepLog* log : ui_test::windows_of<StepLog>())
            if (log->owner() == tool) out.push_back(log);
        return out;
    }
    // What the window's progress logs show, oldest first.
    static std::string progress_text(Window* tool) {
        std::string text;
        for (StepLog* log : logs_of(tool)) text += log->txt->text();
        return text;
    }

};

// With no drive added, the simulated machine has just C:, so the choice cannot move past the
// system drive and falls to index 0.
TEST_F(ToolWindowsTest, OnlyTheSystemDriveIsChosenWithItsWarningAndNoEject) {
    auto* app = open<DriveIconApp>();
    ASSERT_EQ(app->_drives.size(), 1u);
    EXPECT_EQ(app->combo->values(), std::vector<std::string>{"C:\\    (Local Disk) [SYSTEM]"});
    EXPECT_EQ(app->combo->current(), 0);
    EXPECT_EQ(app->warn_l->text(), "  System Drive — Restart PC manually to fully apply icon.");
    // The warning's colour is checked beside its text, since the same label is empty for an
    // ordinary drive.
    EXPECT_EQ(app->warn_l->fg(), Color(ORANGE));
    EXPECT_EQ(app->cur_ico_l->text(), "No custom icon. Volume label: ''");
    EXPECT_FALSE(app->eject_chk->enabled());
}

// Index 0 is the system drive C:, 1 the removable E: and 2 the fixed F:. The choice has to come
// back to 1 in three situations, so the test moves it to 2 before the last two of them.
TEST_F(ToolWindowsTest, TheFirstOtherDriveIsChosenAtOpeningOnRefreshAndAfterAJob) {
    sim::add_drive({.letter = 'E', .type = 2, .label = "STICK"});
    sim::add_drive({.letter = 'F', .type = 3, .label = "Data"});
    sim::registry_set(os::Hive::local_machine, winsvc::REG_BASE + "\\E" + DEFAULT_ICON, "", "");
    // F: alone has an icon set, so the line about the current icon shows which drive's registry
    // entry was read.
    sim::registry_set(os::Hive::local_machine, winsvc::REG_BASE + "\\F" + DEFAULT_ICON, "", "D:\\x.ico,0");
    auto* app = open<DriveIconApp>();
    EXPECT_EQ(app->combo->values(),
              (std::vector<std::string>{"C:\\    (Local Disk) [SYSTEM]", "E:\\  STICK  (USB/Removable)",
                                        "F:\\  Data  (Local Disk)"}));
    // C: at index 0 is passed over because it is the system drive, and E: is the next in the list.
    EXPECT_EQ(app->combo->current(), 1);
    EXPECT_EQ(app->drive_var.get(), "E:\\  STICK  (USB/Removable)");
    // An empty registry value is no icon.
    EXPECT_EQ(app->cur_ico_l->text(), "No custom icon. Volume label: 'STICK'");
    EXPECT_EQ(app->warn_l->text(), "");
    EXPECT_TRUE(app->eject_chk->enabled());

    // Ticked on the removable drive, then a fixed one: unticked and disabled.
    ui_test::click_middle(app->eject_chk);
    ASSERT_TRUE(ui_test::run_until([&] { return app->eject_var.get(); }));
    // The tick is made on E: first, as a box that was never ticked would say nothing about being
    // cleared.
    choose(app, 2);
    EXPECT_EQ(app->cur_ico_l->text(), "Current icon: D:\\x.ico,0  |  Volume label: 'Data'");
    EXPECT_FALSE(app->eject_chk->enabled());
    // Disabling the box is not enough: a tick left in the variable could no longer be taken out by
    // the user.
    EXPECT_FALSE(app->eject_var.get());

    // The drives have not changed, so the move from 2 back to 1 comes from the refresh itself.
    ui_test::click_middle(button(app, "Refresh"));
    ASSERT_TRUE(ui_test::run_until([&] { return app->combo->current() == 1; }));

    // After a successful job, too, even though the user had chosen another.
    choose(app, 2);
    confirm_picture(app);
    // The watcher answers message boxes from inside their modal loop; without it the first box
    // would hold up the test. It has to exist before the click that leads to one.
    ui_test::BoxWatcher watcher(IDYES);
    ui_test::click_middle(app->apply_btn);
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 1; }, 20000));
    // What follows the closed box, such as the new choice of drive, still has to run, and a second
    // box would have time to appear.
    ui_test::run_for(50);
    // F: is neither the system drive nor marked for ejecting, so no question comes first and the
    // single box is the outcome.
    ASSERT_EQ(watcher.boxes().size(), 1u);
    EXPECT_EQ(watcher.boxes()[0].title, "Success!") << watcher.boxes()[0].text;
    EXPECT_EQ(app->combo->current(), 1);
    EXPECT_EQ(app->cur_ico_l->text(), "No custom icon. Volume label: 'STICK'");
    // The icon went to the drive that was chosen when Apply was pressed.
    const auto icon = sim::registry_get(os::Hive::local_machine, winsvc::REG_BASE + "\\F" + DEFAULT_ICON, "");
    // The value is a path on the drive itself followed by the icon's index, as in
    // F:\.icons\name.ico,0. The file's name is left open, so just its two ends are compared.
    EXPECT_TRUE(icon && icon->starts_with("F:\\.icons\\") && icon->ends_with(",0")) << icon.value_or("none");
}

// Once no drive is left, the window keeps showing what it last knew instead of going blank, while
// its actions see that there is nothing to work on.
TEST_F(ToolWindowsTest, AnEmptyDriveListKeepsTheFieldAndTheLines) {
    sim::add_drive({.letter = 'E', .type = 2, .label = "STICK"});
    auto* app = open<DriveIconApp>();
    // Copied before the refresh, to be compared with what the label says afterwards.
    const std::string line = app->cur_ico_l->text();
    sim::remove_drive('E');
    // C: has to go too, or the refresh would simply choose the system drive.
    sim::remove_drive('C');
    ui_test::click_middle(button(app, "Refresh"));
    ASSERT_TRUE(ui_test::run_until([&] { return app->_drives.empty(); }));
    EXPECT_TRUE(app->combo->values().empty());
    EXPECT_EQ(app->drive_var.get(), "E:\\  STICK  (USB/Removable)");
    EXPECT_EQ(app->cur_ico_l->text(), line);
    // The field still shows it.
    EXPECT_LT(ui_test::nearest(ui_test::render(app->combo), TEXT), 60);
    // Every action finds no drive.
    ui_test::BoxWatcher watcher;
    // Called directly, so that the check does not depend on whether the buttons can still be
    // clicked.
    app->_remove_icon();
    app->_diagnostics();
    // The absence of a box means something only after the loop has had time to show one.
    ui_test::run_for(100);
    EXPECT_TRUE(watcher.boxes().empty());
}

// Apply checks for a picture first and then asks the one question that fits the drive. Answering
// No to either question must leave the machine untouched.
TEST_F(ToolWindowsTest, ApplyAsksWhatTheDriveCallsFor) {
    sim::add_drive({.letter = 'E', .type = 2, .label = "STICK"});
    auto* app = open<DriveIconApp>();
    // Nothing framed yet: not ready, before any drive question.
    {
        // The block ends this watcher before the next one starts, so each counts its own boxes
        // from zero.
        ui_test::BoxWatcher watcher;
        ui_test::click_middle(app->apply_btn);
        ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 1; }));
        EXPECT_EQ(watcher.boxes()[0].title, "Not Ready");
        EXPECT_EQ(watcher.boxes()[0].text, "Please select and edit an image first.");
        EXPECT_EQ(watcher.boxes()[0].icon, ui_test::Box::Icon::warning);
    }
    confirm_picture(app);
    EXPECT_EQ(app->conv_l->text(), "Icon ready! Click Apply.");
    EXPECT_EQ(app->status_v.get(), "Icon ready");
    // The icon is made at once, as a file in the window's own temporary directory, and _ico holds
    // its path.
    EXPECT_EQ(*app->_ico, winsvc::join_path(app->_tmp, "drive_icon.ico"));

    struct Case {
        int drive;
        bool eject;
        const char* title;
        std::string text;
    };
    // Drive 0 is C: and drive 1 is E:. The first case has the eject box ticked beforehand to show
    // that the system question replaces the eject question and does not add to it.
    const std::vector<Case> cases{
        // The system drive asks only its own question, whatever the eject box says.
        {0, true, "System Drive",
         "Apply icon to SYSTEM drive C:\\?\n\nExplorer will restart briefly.\nYou need to restart PC "
         "manually for "
         "full effect.\n\nContinue?"},
        {1, true, "Confirm Eject", "Apply icon to E:\\ then eject?\nClose all files on this drive first."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The tick is set while the removable drive is chosen and the case's drive comes after it.
        // For the second case that last choice changes nothing, since index 1 is already current.
        choose(app, 1);
        app->eject_var.set(c.eject);
        choose(app, c.drive);
        // Drops the calls recorded so far, so that the check at the end sees only what this round
        // ran.
        sim::clear_calls();
        ui_test::BoxWatcher watcher(IDNO);
        ui_test::click_middle(app->apply_btn);
        ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 1; }));
        // A job started in spite of the No would make its calls during this time.
        ui_test::run_for(100);
        // Exactly one box: neither a second question nor an outcome followed the No.
        ASSERT_EQ(watcher.boxes().size(), 1u);
        EXPECT_EQ(watcher.boxes()[0].title, c.title);
        EXPECT_EQ(watcher.boxes()[0].text, c.text);
        // Restarting Explorer on the system drive is asked with a warning sign, ejecting with a
        // question mark.
        EXPECT_EQ(watcher.boxes()[0].icon,
                  c.drive == 0 ? ui_test::Box::Icon::warning : ui_test::Box::Icon::question);
        // No: nothing ran.
        EXPECT_TRUE(sim::calls("run").empty());
    }
}

// E: is chosen at opening, so both actions have to name it. One watcher serves the whole test and
// its count adds up: 1 for the report, 2 for Remove's question and 3 for its outcome.
TEST_F(ToolWindowsTest, RemoveAndDiagnosticsWorkOnTheChosenDrive) {
    sim::add_drive({.letter = 'E', .type = 2, .label = "STICK"});
    auto* app = open<DriveIconApp>();
    ui_test::BoxWatcher watcher(IDYES);
    ui_test::click_middle(button(app, "  Diagnostics  "));
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 1; }));
    EXPECT_EQ(watcher.boxes()[0].title, "Diagnostics");
    EXPECT_NE(watcher.boxes()[0].text.find("E:\\"), std::string::npos) << watcher.boxes()[0].text;
    ui_test::click_middle(button(app, "  Remove Icon  "));
    // Waits for two more boxes, the question and the outcome, with a longer limit because a job
    // runs between them.
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 3; }, 20000));
    EXPECT_EQ(watcher.boxes()[1].title, "Remove Icon");
    EXPECT_EQ(watcher.boxes()[1].text, "Remove custom icon from E:\\?\nWill restore default Windows icon.");
    EXPECT_EQ(watcher.boxes()[2].title, "Success!") << watcher.boxes()[2].text;
}

// Goes through the folder window in the order a user would: a folder that does not exist, then a
// typed one for Apply, Diagnostics and Remove, with the status line followed from empty to set and
// back to its quiet colour.
TEST_F(ToolWindowsTest, TheFolderWindowUsesTheTypedFolderAndWarnsForOneThatIsNotThere) {
    auto* app = open<FolderIconApp>();
    EXPECT_TRUE(app->hide_files_var.get()) << "the hide box starts ticked";
    EXPECT_EQ(app->folder_status->text(), "");

    // A path that does not exist: each action warns "No Folder" (Apply once a picture is ready).
    app->folder_path.set("C:\\Nowhere");
    confirm_picture(app);
    EXPECT_EQ(app->conv_l->text(), "Image ready! Click Apply.");
    EXPECT_EQ(app->status_v.get(), "Image ready");
    {
        ui_test::BoxWatcher watcher;
        // Each of the three captions leads to the same warning, and none gets as far as its own
        // question or report.
        for (const char* text : {"  ✅ APPLY ICON TO FOLDER  ", "  Remove Icon  ", "  Diagnostics  "}) {
            // The count is taken before the click, so the wait is for this click's box and not for
            // an earlier one.
            const int before = watcher.answered();
            ui_test::click_middle(button(app, text));
            ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == before + 1; }));
        }
        ASSERT_EQ(watcher.boxes().size(), 3u);
        for (const auto& box : watcher.boxes()) {
            EXPECT_EQ(box.title, "No Folder");
            EXPECT_EQ(box.text, "Please select a valid folder.");
        }
    }

    // A typed folder reaches the pipeline, with the hide box's state; the status line waits for
    // the job's success.
    os::create_folders("C:\\Users\\User\\My Photos");
    const std::string typed = "C:\\Users\\User\\My Photos";
    // Writes into the native edit control, which is the path typed text takes, instead of setting
    // folder_path. The next line looks without running the loop, so the variable has to follow
    // during this very call.
    SetWindowTextW(ui_test::all_of<Entry>(app)[1]->edit(), widen(typed).c_str());
    EXPECT_EQ(app->folder_path.get(), typed);
    ui_test::click_middle(app->hide_chk);
    ASSERT_TRUE(ui_test::run_until([&] { return !app->hide_files_var.get(); }));
    // The callback runs while the box is still up, which is the moment to see that the status line
    // has not changed yet. Remove ends in a "Success!" box as well, when the line may have text,
    // so "APPLIED" picks out the outcome of Apply.
    ui_test::BoxWatcher watcher(IDYES, [&](const ui_test::Box& box) {
        if (box.title == "Success!" && box.text.find("APPLIED") != std::string::npos) {
            EXPECT_EQ(app->folder_status->text(), "");
        }
    });
    ui_test::click_middle(app->apply_btn);
    // Applying to a folder asks nothing first, so the first box answered is already the outcome.
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 1; }, 20000));
    // The status line is filled after the box is dismissed, so the loop has to run once more
    // before it is read.
    ui_test::run_for(50);
    EXPECT_EQ(watcher.boxes()[0].title, "Success!") << watcher.boxes()[0].text;
    EXPECT_EQ(app->folder_status->fg(), Color(GREEN));
    EXPECT_FALSE(app->folder_status->text().empty());
    // The pipeline was told not to hide the icon file.
    EXPECT_NE(progress_text(app).find("✅ Created desktop.ini"), std::string::npos) << progress_text(app);
    // The hide box was unticked before Apply, and the job's log has to lack the step that hiding
    // would have added.
    EXPECT_EQ(progress_text(app).find("Hidden icon file"), std::string::npos) << progress_text(app);

    ui_test::click_middle(button(app, "  Diagnostics  "));
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 2; }));
    EXPECT_EQ(watcher.boxes()[1].title, "Diagnostics");
    ui_test::click_middle(button(app, "  Remove Icon  "));
    // Box 1 was the outcome of Apply and box 2 the report; Remove adds its question as 3 and its
    // outcome as 4.
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 4; }, 20000));
    EXPECT_EQ(watcher.boxes()[2].text, "Remove custom icon from this folder?\n" + typed);
    EXPECT_EQ(watcher.boxes()[3].title, "Success!") << watcher.boxes()[3].text;
    EXPECT_EQ(app->folder_status->fg(), Color(SUBTEXT));
}

// The button asks before it acts, holds off further jobs while it works, and goes through the
// Restart Manager instead of killing the process.
TEST_F(ToolWindowsTest, TheFolderWindowRestartsExplorerOnlyWhenAskedAndGently) {
    auto* app = open<FolderIconApp>();
    // The bottom row's third share, right of Diagnostics.
    ASSERT_NE(app->restart_btn, nullptr);
    // Sharing a parent with Remove puts the button in the same row, and the comparison of edges
    // below fixes its place within it.
    EXPECT_EQ(app->restart_btn->parent(), app->remove_btn->parent());
    EXPECT_EQ(button(app, "  Restart Explorer  "), app->restart_btn);
    EXPECT_GT(app->restart_btn->rect().x, button(app, "  Diagnostics  ")->rect().right());
    {
        ui_test::BoxWatcher no(IDNO);
        ui_test::click_middle(app->restart_btn);
        ASSERT_TRUE(ui_test::run_until([&] { return no.answered() == 1; }));
        EXPECT_EQ(no.boxes()[0].title, "Restart Explorer");
        // Time for a restart to begin in spite of the No, before the recorded calls are looked at.
        ui_test::run_for(50);
    }
    // RmStartSession opens a Restart Manager session, so without that call no restart through it
    // can have begun.
    EXPECT_TRUE(sim::calls("RmStartSession").empty());

    ui_test::BoxWatcher yes(IDYES);
    // Holds the job at its first call to the machine, which makes the state "a job is running"
    // last until release(). It has to be in place before the click, or the simulated job could be
    // over before anything is checked.
    HeldMachine machine;
    ui_test::click_middle(app->restart_btn);
    ASSERT_TRUE(ui_test::run_until([&] { return app->progress->running(); }));
    // Like Apply and Remove, it starts no second job while one runs.
    EXPECT_FALSE(app->restart_btn->enabled());
    machine.release();
    // The question and the outcome, both answered Yes by the same watcher.
    ASSERT_TRUE(ui_test::run_until([&] { return yes.answered() == 2; }, 20000));
    EXPECT_TRUE(app->restart_btn->enabled());
    EXPECT_EQ(yes.boxes()[1].title, "Success!");
    // The text is compared whole, so the time has to round to 0.0 seconds.
    EXPECT_EQ(yes.boxes()[1].text, "✅ Explorer restarted with its windows.\n\nTime: 0.0s");
    EXPECT_NE(progress_text(app).find("✅ Restart Manager: Explorer asked to close, and closed"),
              std::string::npos)
        << progress_text(app);
    EXPECT_EQ(sim::explorer_restarts(), 1);
    EXPECT_TRUE(sim::calls("run").empty());  // no taskkill
}

// Both lines can grow without limit, one with the steps of a job and the other with the length of
// a path. They have to be cut where they are drawn, while the label keeps the full text.
TEST_F(ToolWindowsTest, ALongStatusOrCurrentIconLineDoesNotWidenTheWindow) {
    sim::add_drive({.letter = 'E', .type = 2, .label = "STICK"});
    auto* app = open<DriveIconApp>();
    RECT before, after;
    // Measured with the short texts, before either long one is set.
    GetWindowRect(app->hwnd(), &before);
    app->status_v.set("[0.3s] [5/16] ✅ " + std::string(300, 'x'));
    const std::string icon = "D:\\" + std::string(300, 'y') + ".ico,0";
    // The entry alone changes nothing on screen: the window reads it again when Refresh is
    // clicked.
    sim::registry_set(os::Hive::local_machine, winsvc::REG_BASE + "\\E" + DEFAULT_ICON, "", icon);
    ui_test::click_middle(button(app, "Refresh"));
    // The start of the new path shows that the long line has arrived; comparing widths earlier
    // would prove nothing.
    ASSERT_TRUE(ui_test::run_until([&] { return app->cur_ico_l->text().starts_with("Current icon: D:\\yyy"); }));
    ui_test::run_for(50);
    GetWindowRect(app->hwnd(), &after);
    // The width is right minus left, so a window that had moved would still compare equal.
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(app->cur_ico_l->text(), "Current icon: " + icon + "  |  Volume label: 'STICK'") << "whole, though cut";
}

// The directory holds the picture made ready for Apply. It has to exist while the window does and
// be gone after either way of closing, with the home window back on screen.
TEST_F(ToolWindowsTest, TheTemporaryDirectoryLivesAsLongAsTheWindow) {
    for (const bool back_button : {true, false}) {
        auto* app = open<FolderIconApp>();
        // A copy, because the window and its _tmp no longer exist when the directory is looked
        // for.
        const std::string tmp = app->_tmp;
        confirm_picture(app);
        EXPECT_TRUE(os::is_file(tmp + "\\folder_icon.png"));
        // Hidden here so that finding it shown at the end proves that closing the tool brought it
        // back.
        home->hide();
        if (back_button) {
            ui_test::click_middle(button(app, "← Back to Home"));
        } else {
            // WM_CLOSE is what the close box in the title bar leads to. Posted, not sent, it is
            // handled by the event loop like a user's click.
            PostMessageW(app->hwnd(), WM_CLOSE, 0, 0);
        }
        ASSERT_TRUE(ui_test::run_until([&] { return !os::exists(tmp); }));
        EXPECT_TRUE(home->shown());
    }
}

// ---- One job at a time, and its outcome always shown -----------------------------------------------

TEST_F(ToolWindowsTest, WhileAJobRunsApplyAndRemoveAreDisabledAndDoNothing) {
    // F: is a fixed drive, so Apply starts its job without a question and the one box expected
    // later is the outcome.
    sim::add_drive({.letter = 'F', .type = 3, .label = "Data"});
    auto* app = open<DriveIconApp>();
    confirm_picture(app);
    ui_test::BoxWatcher watcher(IDYES);
    // Created before the clicks, so that the job stops at its first call and the disabled buttons
    // can be examined at leisure.
    HeldMachine machine;
    // A double click: the second is queued behind the first, which starts the job.
    ui_test::click(app->apply_btn);
    ui_test::click(app->apply_btn);
    ASSERT_TRUE(ui_test::run_until([&] { return app->progress->running(); }));
    for (Button* b : {app->apply_btn, app->remove_btn}) {
        SCOPED_TRACE(b->text());
        EXPECT_FALSE(b->enabled());
        // Drawn faded into the window: nearer its background than to the button's own colour.
        const icon_images::Image shown = ui_test::render(b);
        // A pixel just inside the corner, clear of the caption, gives the colour of the button's
        // face.
        const Color face = ui_test::pixel(shown, 1, 1);
        const auto distance = [](Color a, Color b) {
            // The sum of the differences in red, green and blue: (10, 20, 30) and (13, 18, 30) are
            // 3 + 2 + 0 = 5 apart.
            return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
        };
        // The pointer may still rest on the button, and a disabled one must not take the colour of
        // an active one.
        EXPECT_NE(face, b->look().active_bg);
        EXPECT_LT(distance(face, BG), distance(face, b->look().bg));
    }
    // Clicked with the mouse, or sent a click: nothing, not even Remove's question.
    ui_test::click_middle(app->apply_btn);
    ui_test::click(app->remove_btn);
    ui_test::click_middle(app->remove_btn);
    // Long enough for Remove's question to come up if one of the clicks had been taken.
    ui_test::run_for(200);
    EXPECT_TRUE(watcher.boxes().empty());

    machine.release();
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 1; }, 20000));
    ui_test::run_for(200);
    // One box in all: the clicks made during the job were dropped and not kept for later.
    ASSERT_EQ(watcher.boxes().size(), 1u);
    EXPECT_EQ(watcher.boxes()[0].title, "Success!") << watcher.boxes()[0].text;
    EXPECT_EQ(logs_of(app).size(), 1u) << "one job";
    EXPECT_TRUE(app->apply_btn->enabled());
    EXPECT_TRUE(app->remove_btn->enabled());
    // Back to its own colour exactly, where it was faded while the job ran.
    EXPECT_EQ(ui_test::pixel(ui_test::render(app->apply_btn), 1, 1), app->apply_btn->look().bg);
}

// Apply takes the state of the eject box before it asks, so neither a change made during the
// question nor a second click can alter the job or start another.
TEST_F(ToolWindowsTest, TheEjectBoxIsReadAtTheClickAndASecondClickAsksNothing) {
    sim::add_drive({.letter = 'E', .type = 2, .label = "STICK"});
    auto* app = open<DriveIconApp>();
    confirm_picture(app);
    ui_test::click_middle(app->eject_chk);
    ASSERT_TRUE(ui_test::run_until([&] { return app->eject_var.get(); }));
    // Leaves just the job's own calls for the search at the end.
    sim::clear_calls();
    // Unticked while the question is up: the job does what was asked at the click.
    ui_test::BoxWatcher watcher(IDYES, [&](const ui_test::Box& box) {
        if (box.title == "Confirm Eject") app->eject_var.set(false);
    });
    ui_test::click(app->apply_btn);
    ui_test::click(app->apply_btn);  // delivered while the question is up
    // Two boxes are the question and the outcome. A second question from the queued click would
    // make the count below wrong.
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 2; }, 20000));
    ui_test::run_for(200);
    ASSERT_EQ(watcher.boxes().size(), 2u);
    EXPECT_EQ(watcher.boxes()[0].title, "Confirm Eject");
    EXPECT_EQ(logs_of(app).size(), 1u) << "one job";
    bool ejected = false;
    // The second recorded argument is the control code. One call with this code is enough, as the
    // job may make others through DeviceIoControl.
    for (const sim::Call& call : sim::calls("DeviceIoControl")) ejected = ejected || call.at(1) == "0x2d4808";
    EXPECT_TRUE(ejected) << progress_text(app);
}

// Closing a busy window is put off: it says so in its status line, stays until the job's outcome
// has been dismissed, and then goes the way it was asked to. The three rounds are the two ways
// back to a home window and a tool that has none.
TEST_F(ToolWindowsTest, AWindowClosedDuringAJobGoesOnceItsOutcomeIsSeen) {
    sim::add_drive({.letter = 'F', .type = 3, .label = "Data"});
    enum class Close { back_button, close_box, only_window };
    // only_window comes last because its quit message is looked at but not taken from the queue;
    // in a round after it, the check that no quit is pending would find it.
    for (const Close how : {Close::back_button, Close::close_box, Close::only_window}) {
        SCOPED_TRACE(static_cast<int>(how));
        // The round before ended with the home window shown, so it is hidden again for the checks
        // below.
        home->hide();
        DriveIconApp* app = nullptr;
        if (how == Close::only_window) {
            // Built by hand because open() passes the fixture's home window, and this round needs
            // a tool without one.
            app = new DriveIconApp(nullptr);
            app->move_to({60, 20});
            ui_test::run_for(40);
        } else {
            app = open<DriveIconApp>();
        }
        ASSERT_TRUE(app->_choose_drive("F"));
        confirm_picture(app);
        // Tells whether the window still exists without touching it; app itself must not be used
        // once the window has gone.
        const Watch alive = app->watch();
        HeldMachine machine;
        ui_test::click_middle(app->apply_btn);
        ASSERT_TRUE(ui_test::run_until([&] { return app->busy(); }));
        // The job's log opens over the window: moved aside, as the user would, to reach the button.
        logs_of(app).at(0)->move_to({900, 20});
        ui_test::run_for(50);
        if (how == Close::back_button) {
            ui_test::click_middle(button(app, "← Back to Home"));
        } else {
            PostMessageW(app->hwnd(), WM_CLOSE, 0, 0);
        }
        // closing() turns true while the window stays open: the request is noted and waits for the
        // job.
        ASSERT_TRUE(ui_test::run_until([&] { return app->closing(); }));
        // Gives a window that wrongly closes at once the time to do so.
        ui_test::run_for(200);
        EXPECT_TRUE(alive.alive());
        EXPECT_EQ(app->status_v.get(), JobWindow::CLOSING_TEXT);
        EXPECT_FALSE(home->shown());
        MSG quit;
        // PM_NOREMOVE only looks: a quit message found here would mean that the program was ending
        // under a running job.
        EXPECT_FALSE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
        if (how == Close::close_box) {
            std::printf("screenshot: %s\n",
                        ui_test::save_png(ui_test::capture(app), "tool_closing_after_job.png").c_str());
        }

        // The outcome, with the window still there; once it is dismissed, the window goes.
        bool there_at_the_outcome = false;
        // Noted from inside the box, since by the time the test runs on the window is already
        // gone.
        ui_test::BoxWatcher watcher(IDOK, [&](const ui_test::Box&) { there_at_the_outcome = alive.alive(); });
        machine.release();
        // Releasing the machine is enough: the job ends, the watcher dismisses the outcome and the
        // delayed close follows without another click.
        ASSERT_TRUE(ui_test::run_until([&] { return !alive.alive(); }, 20000));
        ASSERT_EQ(watcher.boxes().size(), 1u);
        EXPECT_EQ(watcher.boxes()[0].title, "Success!") << watcher.boxes()[0].text;
        EXPECT_TRUE(there_at_the_outcome);
        const auto icon =
            sim::registry_get(os::Hive::local_machine, winsvc::REG_BASE + "\\F" + DEFAULT_ICON, "");
        EXPECT_TRUE(icon && icon->starts_with("F:\\.icons\\")) << icon.value_or("none");
        if (how == Close::only_window) {
            // The program ends now, and its wait for the workers returns.
            ASSERT_TRUE(ui_test::run_until(
                [&] { return PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0; }));
            // It must come back by itself, as the job is over; a worker left behind would hang the
            // test here.
            ui::wait_for_workers();
            EXPECT_EQ(ui::running_workers(), 0);
        } else {
            EXPECT_TRUE(home->shown());
        }
        // Overwrites the icon this round set, or the next round's check could pass on the old
        // value without its job having written anything.
        sim::registry_set(os::Hive::local_machine, winsvc::REG_BASE + "\\F" + DEFAULT_ICON, "", "");
    }
}

// Closing the home window reaches the tool that it waits for, and the tool puts its close off
// because of the job. So the order is outcome, tool, home window, and then the end of the program.
TEST_F(ToolWindowsTest, TheHomeWindowClosedDuringAJobGoesAfterItsTool) {
    sim::add_drive({.letter = 'F', .type = 3, .label = "Data"});
    // A real home page of its own, since the test needs its button and closes it.
    auto* home_page = new app::HomePage();
    ui_test::run_for(40);
    const Watch home_alive = home_page->watch();
    HeldMachine machine;
    ui_test::BoxWatcher watcher;
    // Filled in by the condition of the script's first step and used by the later ones, which run
    // after it.
    DriveIconApp* tool = nullptr;
    // The home window waits for its tool inside the event loop: the steps run from a timer.
    ui_test::UserScript script;
    // Each step has a name, a condition to wait for and an action. The name is what a failed run
    // reports as still awaited.
    script.then(
        "the drive tool", [&] { return (tool = ui_test::shown<DriveIconApp>()) != nullptr; },
        [&] {
            ASSERT_TRUE(tool->_choose_drive("F"));
            confirm_picture(tool);
            ui_test::click(tool->apply_btn);
        });
    // The job is held by the machine, so the close is certain to arrive while it is still running.
    script.then(
        "its job", [&] { return tool->busy(); }, [&] { PostMessageW(home_page->hwnd(), WM_CLOSE, 0, 0); });
    // Once the close is put off nothing may have gone yet: the home window lives and no outcome
    // was shown. Only then is the job let go.
    script.then(
        "the tool's close put off", [&] { return tool->closing(); },
        [&] {
            EXPECT_TRUE(home_alive.alive());
            EXPECT_TRUE(watcher.boxes().empty());
            machine.release();
        });
    ui_test::click(ui_test::button(home_page, "  Open Drive Icon Tool  "));
    ASSERT_TRUE(script.run(20000)) << script.waiting_for();
    MSG quit;
    // Both are needed: the home window has gone, and its going ended the program.
    ASSERT_TRUE(ui_test::run_until(
        [&] { return !home_alive.alive() && PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE); },
        20000));
    ASSERT_EQ(watcher.boxes().size(), 1u);
    EXPECT_EQ(watcher.boxes()[0].title, "Success!") << watcher.boxes()[0].text;
}

// Makes pictures to be looked at and checks nothing itself.
TEST_F(ToolWindowsTest, Screenshots) {
    sim::add_drive({.letter = 'E', .type = 2, .label = "STICK"});
    sim::registry_set(os::Hive::local_machine, winsvc::REG_BASE + "\\E" + DEFAULT_ICON, "",
                      "C:\\ProgramData\\DriveIcons\\E.ico,0");
    auto* drive = open<DriveIconApp>();
    drive->_edit_done(ui_test::photo_like(256, 256));
    // These variables only fill the lines on screen. No picture is read, so the file need not
    // exist.
    drive->img_var.set("C:\\Users\\User\\Pictures\\Holiday photo.jpg");
    drive->info_v.set("File: Holiday photo.jpg\nSize: 4000 x 3000 px  |  .JPG");
    std::printf("screenshot: %s\n", ui_test::save_png(ui_test::capture(drive), "drive_tool.png").c_str());
    // The next tool opens at the same place, so this one is taken away first.
    drive->destroy();
    auto* folder = open<FolderIconApp>();
    folder->_edit_done(ui_test::photo_like(256, 256));
    folder->folder_path.set("C:\\Users\\User\\My Photos");
    std::printf("screenshot: %s\n", ui_test::save_png(ui_test::capture(folder), "folder_tool.png").c_str());
}

// ---- Started on a target, and things dropped on the windows ----------------------------------------

class TargetsAndDropsTest : public ToolWindowsTest {
protected:
    // The parent's SetUp comes first, then the drives, folders and files that every test here can
    // count on. The paths are ready by then because member initialisers run when the fixture is
    // constructed.
    void SetUp() override {
        ToolWindowsTest::SetUp();
        sim::add_drive({.letter = 'E', .type = 2, .label = "STICK"});
        sim::add_drive({.letter = 'F', .type = 3, .label = "Data"});
        os::create_folders(folder);
        os::create_folders("C:\\Users\\User\\Pictures");
        // The size matters: tests expect "300 x 200" in the information line and a width of 300 in
        // the editor.
        icon_images::save_png(Image(300, 200, {200, 40, 40, 255}), picture);
        // A file that exists but cannot be read as a picture, so that it fails at reading and not
        // at being found.
        os::write_file(not_a_picture, "not a picture");
    }
    template <class W>
    static W* shown() {
        // Gives null when no such window is shown, so the tests use it both to wait for a window
        // and to show that there is none.
        return ui_test::shown<W>();
    }
    // Takes the arguments through the program's own parsing and choice of window. The result is a
    // plain Window, and the callers' dynamic_cast checks which kind was opened.
    static Window* open_on(const std::vector<std::string>& args) {
        Window* window = app::open_first_window(app::parse_program_options(args));
        ui_test::run_for(60);
        return window;
    }

    // The space and the ü carry the path through quoting and through characters outside ASCII.
    const std::string folder = "C:\\Users\\User\\My Photos ü";
    const std::string picture = "C:\\Users\\User\\Pictures\\Beach day.png";
    const std::string not_a_picture = "C:\\Users\\User\\notes.txt";
};

// Starts the program's first window with different arguments, one after the other, and closes the
// windows in between so that each start stands alone.
TEST_F(TargetsAndDropsTest, TheCommandLineOpensTheToolOnItsTargetAndClosingItEndsTheProgram) {
    auto* folder_tool = dynamic_cast<FolderIconApp*>(open_on({"--folder", folder, "--picture", picture}));
    ASSERT_NE(folder_tool, nullptr);
    EXPECT_EQ(folder_tool->home_page, nullptr);
    EXPECT_EQ(folder_tool->folder_path.get(), folder);
    EXPECT_EQ(folder_tool->folder_status->text(), "No custom icon");
    ASSERT_TRUE(ui_test::run_until([&] { return shown<CropEditor>() != nullptr; }))
        << "the picture goes to the crop editor once it is read";
    EXPECT_EQ(folder_tool->img_var.get(), picture);
    EXPECT_EQ(folder_tool->info_v.get(), "File: Beach day.png\nSize: 300 x 200 px  |  .PNG");
    ui_test::close_all_windows();

    // The letter is given in lower case and has to find drive F: all the same.
    auto* drive_tool = dynamic_cast<DriveIconApp*>(open_on({"--drive", "f:"}));
    ASSERT_NE(drive_tool, nullptr);
    EXPECT_EQ(drive_tool->_get_drive()->letter, "F");
    EXPECT_EQ(drive_tool->cur_ico_l->text(), "No custom icon. Volume label: 'Data'");
    // No home window to go back to: closing the tool ends the program.
    PostMessageW(drive_tool->hwnd(), WM_CLOSE, 0, 0);
    MSG quit;
    ASSERT_TRUE(
        ui_test::run_until([&] { return PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0; }));

    // Paths as Windows resolves them; a drive's root opens that drive.
    ui_test::close_all_windows();
    // sub was not created: the path is resolved as text, where "sub\.." cancels out and the final
    // dot stands for the folder itself.
    auto* resolved = dynamic_cast<FolderIconApp*>(open_on({"--folder", folder + "\\sub\\..\\."}));
    ASSERT_NE(resolved, nullptr);
    EXPECT_EQ(resolved->folder_path.get(), folder);
    ui_test::close_all_windows();
    // F:\Data\.. comes down to F:\, so the drive tool opens although the option was --folder.
    auto* root = dynamic_cast<DriveIconApp*>(open_on({"--folder", "F:\\Data\\.."}));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->_get_drive()->letter, "F");
    ui_test::close_all_windows();

    EXPECT_NE(dynamic_cast<app::HomePage*>(open_on({})), nullptr);
}

// A tool started directly has no home window behind it, so Back has to make one. The program must
// not end in between, when the last window closes and the new one takes its place.
TEST_F(TargetsAndDropsTest, BackToHomeFromAToolStartedOnATargetOpensTheHomeWindow) {
    const std::vector<std::vector<std::string>> starts{{"--folder", folder}, {"--drive", "E:"}};
    for (const auto& args : starts) {
        SCOPED_TRACE(args[0]);
        auto* tool = dynamic_cast<ToolWindow*>(open_on(args));
        ASSERT_NE(tool, nullptr);
        // Taken before the click, because the tool no longer exists when it is checked.
        const Watch tool_alive = tool->watch();
        ui_test::click(ui_test::button(tool, "← Back to Home"));
        ASSERT_TRUE(ui_test::run_until([&] { return shown<app::HomePage>() != nullptr; }));
        EXPECT_FALSE(tool_alive.alive());
        MSG quit;
        EXPECT_FALSE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) << "the program goes on";
        // The home window is now the main window: closing it ends the program.
        PostMessageW(shown<app::HomePage>()->hwnd(), WM_CLOSE, 0, 0);
        ASSERT_TRUE(
            ui_test::run_until([&] { return PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0; }));
        ui_test::close_all_windows();  // and the quit with them
    }
}

TEST_F(TargetsAndDropsTest, ATargetThatIsNotThereIsAUsageErrorBeforeAnyWindow) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"--folder", "C:\\Nowhere"}, "The folder 'C:\\Nowhere' does not exist."},
        {{"--drive", "Q:"}, "There is no drive Q:."},
        {{"--drive", "E:", "--picture", "C:\\gone.png"}, "The picture 'C:\\gone.png' does not exist."},
    };
    // The third case has a drive that exists, so the error must come from the picture, which is
    // checked as well before anything opens.
    for (const auto& [args, message] : cases) {
        try {
            app::open_first_window(app::parse_program_options(args));
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test too.
            ADD_FAILURE() << "opened";
        } catch (const app::UsageError& e) {
            EXPECT_EQ(e.what(), message);
        }
        // Window is the common base, so this finds no window of whatever kind.
        EXPECT_EQ(shown<Window>(), nullptr);
    }
}

// A dropped picture takes the same path as one chosen with Browse, errors included, and a refused
// drop leaves the picture that was there.
TEST_F(TargetsAndDropsTest, DropsDoWhatBrowseDoes) {
    auto* drive_tool = open<DriveIconApp>();
    ui_test::BoxWatcher watcher(IDOK);
    // A picture: opened, and the editor with it.
    ui_test::drop_files(drive_tool->hwnd(), {picture});
    ASSERT_TRUE(ui_test::run_until([&] { return shown<CropEditor>() != nullptr; }));
    EXPECT_EQ(drive_tool->img_var.get(), picture);
    // The editor is closed unconfirmed, so that the drops that follow reach a tool without an open
    // editor.
    shown<CropEditor>()->destroy();
    // Several files, a folder, a device, a file that is no picture: the error box, as Browse gives it.
    for (const auto& paths : std::vector<std::vector<std::string>>{
             {picture, picture}, {folder}, {"\\\\.\\COM1"}, {not_a_picture}}) {
        // Waiting for one more box after each drop keeps the boxes in the order of the paths,
        // which the checks by index below rely on.
        const int before = watcher.answered();
        ui_test::drop_files(drive_tool->hwnd(), paths);
        ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == before + 1; }));
    }
    ASSERT_EQ(watcher.boxes().size(), 4u);
    EXPECT_EQ(watcher.boxes()[0].text, "Cannot open image:\nDrop one picture at a time, not 2.");
    EXPECT_EQ(watcher.boxes()[1].text, "Cannot open image:\n'" + folder + "' is a folder, not a picture");
    EXPECT_EQ(watcher.boxes()[2].text, "Cannot open image:\n'\\\\.\\COM1' is a device, not a picture");
    // Just the beginning is fixed; the reason after it is not compared.
    EXPECT_TRUE(watcher.boxes()[3].text.starts_with("Cannot open image:\n")) << watcher.boxes()[3].text;
    for (const auto& box : watcher.boxes()) EXPECT_EQ(box.title, "Error");
    EXPECT_EQ(drive_tool->img_var.get(), picture) << "the picture stays";

    // The folder window takes a folder too.
    drive_tool->destroy();
    auto* folder_tool = open<FolderIconApp>();
    ui_test::drop_files(folder_tool->hwnd(), {folder});
    ASSERT_TRUE(ui_test::run_until([&] { return folder_tool->folder_path.get() == folder; }));
    EXPECT_EQ(folder_tool->folder_status->text(), "No custom icon");
}

// Typed or dropped, the folder is taken as Windows takes it: a name Windows would take for another
// folder and a drive's root (a drive dropped on the window is a folder to the shell) are refused
// with the reason, and an accepted one is shown and used as resolved.
TEST_F(TargetsAndDropsTest, TheFolderToolTakesTheFolderAsWindowsDoes) {
    // Goes through three refused spellings and then an accepted one. A refusal leaves the field as
    // it was given, while an accepted path is replaced by its resolved form.
    auto* app = open<FolderIconApp>();
    // With a picture ready, Apply gets past "Not Ready" and on to the check of the folder.
    confirm_picture(app);
    ui_test::BoxWatcher watcher(IDOK);
    const std::string root_refused = "'E:\\' is a drive's root, not a folder: use the drive tool for it.";
    const struct {
        std::string given;
        bool dropped;
        std::string text;
    } cases[] = {
        {folder + ".", false,
         "'" + folder + ".' ends with a dot, which Windows drops: it would take it for '" + folder + "'."},
        {"E:\\", true, root_refused},
        {"\\\\?\\E:\\", false, root_refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // A drop arrives through the event loop and has to be waited for; setting the variable
        // works at once.
        if (c.dropped) {
            ui_test::drop_files(app->hwnd(), {c.given});
            ASSERT_TRUE(ui_test::run_until([&] { return app->folder_path.get() == c.given; }));
        } else {
            app->folder_path.set(c.given);
        }
        // A refused folder gets no status line about its icon, even before an action is tried.
        EXPECT_EQ(app->folder_status->text(), "");
        const int before = watcher.answered();
        ui_test::click_middle(app->apply_btn);
        ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == before + 1; }));
        EXPECT_EQ(watcher.boxes().back().title, "No Folder");
        EXPECT_EQ(watcher.boxes().back().text, c.text);
        EXPECT_EQ(app->folder_path.get(), c.given);
    }
    // The refusals came before any writing, both in the folder that the dotted name would have led
    // to and on the drive's root.
    EXPECT_FALSE(os::exists(folder + "\\desktop.ini"));
    EXPECT_FALSE(os::exists("E:\\desktop.ini"));

    // The prefix and the closing backslash are both legal spellings of the folder, and both are
    // gone from the field afterwards.
    app->folder_path.set("\\\\?\\" + folder + "\\");
    ui_test::click_middle(button(app, "  Diagnostics  "));
    // The three refusals above and this report make four.
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 4; }));
    EXPECT_EQ(watcher.boxes().back().title, "Diagnostics");
    EXPECT_EQ(app->folder_path.get(), folder);
}

// Follows a picture through its stages: none chosen, chosen but not framed, and framed. _ico is
// set at the last stage alone, and Apply depends on it.
TEST_F(TargetsAndDropsTest, ThePictureFlowWaitsForTheEditorsConfirmation) {
    auto* app = open<DriveIconApp>();
    // The file dialog cancelled: nothing changes.
    {
        // The watcher answers the system's file dialog like a message box and records its title.
        ui_test::BoxWatcher watcher(IDCANCEL);
        ui_test::click_middle(button(app, "Browse…"));
        ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 1; }));
        EXPECT_EQ(watcher.boxes()[0].title, "Select image");
    }
    ui_test::run_for(50);
    EXPECT_EQ(app->img_var.get(), "");
    EXPECT_EQ(app->info_v.get(), "No image selected.");
    EXPECT_FALSE(app->_src);
    EXPECT_EQ(shown<CropEditor>(), nullptr);

    // A picture, and the editor cancelled: the hint, no icon, and Apply is not ready.
    app->_use_picture(picture);
    // The picture is read in the background, so the editor opens some time after the call has
    // returned.
    ASSERT_TRUE(ui_test::run_until([&] { return shown<CropEditor>() != nullptr; }));
    EXPECT_EQ(app->conv_l->text(), "Click 'Edit / Crop icon' to adjust.");
    EXPECT_EQ(app->conv_l->fg(), Color(YELLOW));
    ui_test::click_middle(button(shown<CropEditor>(), "Cancel"));
    ASSERT_TRUE(ui_test::run_until([&] { return shown<CropEditor>() == nullptr; }));
    // Cancelling the editor leaves the picture chosen but without an icon, which Apply treats like
    // no picture at all.
    EXPECT_FALSE(app->_ico);
    ui_test::BoxWatcher watcher;
    ui_test::click_middle(app->apply_btn);
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 1; }));
    EXPECT_EQ(watcher.boxes()[0].title, "Not Ready");

    // "Edit / Crop icon" frames the same picture anew; confirming makes the icon.
    ui_test::click_middle(button(app, "  Edit / Crop icon  "));
    ASSERT_TRUE(ui_test::run_until([&] { return shown<CropEditor>() != nullptr; }));
    // The width of the whole source picture: framing starts again from the original and not from
    // an earlier cut.
    EXPECT_EQ(shown<CropEditor>()->model._src.width(), 300);
    ui_test::click_middle(button(shown<CropEditor>(), "Use this icon"));
    ASSERT_TRUE(ui_test::run_until([&] { return app->_ico.has_value(); }));
    EXPECT_EQ(app->conv_l->text(), "Icon ready! Click Apply.");
    EXPECT_TRUE(os::is_file(*app->_ico));
}

// The picture is read on a worker (here held at its first call by the machine): the window answers
// meanwhile, with the busy pointer, and takes no other picture until it has the first.
TEST_F(TargetsAndDropsTest, APictureIsReadWhileTheWindowAnswers) {
    // Holds the reading at a known point, checks what the window allows meanwhile, and then lets
    // it finish and checks that everything is given back.
    auto* app = open<DriveIconApp>();
    Button* browse = button(app, "Browse…");
    Button* edit = button(app, "  Edit / Crop icon  ");
    const std::string other = "C:\\Users\\User\\Pictures\\other.png";
    // 40 wide against 300 for the first, so the width in the editor tells which of the two was
    // taken.
    icon_images::save_png(Image(40, 30, {0, 0, 255, 255}), other);
    ui_test::BoxWatcher watcher(IDCANCEL);
    HeldMachine machine;
    // Returns before the picture has been read. The checks right after it run without the event
    // loop, so the busy state has to be set within this call.
    app->_use_picture(picture);
    EXPECT_TRUE(app->loading_picture());
    EXPECT_FALSE(browse->enabled());
    EXPECT_FALSE(edit->enabled());
    for (Widget* under : std::initializer_list<Widget*>{app, browse}) {
        // Windows sends this message when the mouse moves, to ask for the pointer. Sending it by
        // hand, with the hit area and the mouse message packed together, tests the answer without
        // moving the real mouse.
        SendMessageW(under->hwnd(), WM_SETCURSOR, reinterpret_cast<WPARAM>(under->hwnd()),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_APPSTARTING));
    }
    // Another picture, by a drop or a click on Browse, is not taken; the window goes on answering.
    ui_test::drop_files(app->hwnd(), {other});
    ui_test::click_middle(browse);
    // Clicking a disabled button shows only that the button is dead; the direct call shows that
    // the action itself refuses.
    app->_browse();
    ui_test::run_for(200);
    DWORD_PTR answer = 0;
    // WM_NULL asks for nothing, so a result other than zero says just that the window handled a
    // message.
    EXPECT_NE(SendMessageTimeoutW(app->hwnd(), WM_NULL, 0, 0, SMTO_NORMAL, 1000, &answer), 0);
    EXPECT_TRUE(watcher.boxes().empty()) << "no file dialog";
    EXPECT_EQ(shown<CropEditor>(), nullptr);

    machine.release();
    ASSERT_TRUE(ui_test::run_until([&] { return shown<CropEditor>() != nullptr; }));
    EXPECT_EQ(shown<CropEditor>()->model._src.width(), 300) << "the first picture";
    EXPECT_EQ(app->img_var.get(), picture);
    EXPECT_FALSE(app->loading_picture());
    EXPECT_TRUE(browse->enabled());
    EXPECT_TRUE(edit->enabled());
    // Over Browse the pointer is the button's own hand again, no longer the busy one.
    SendMessageW(browse->hwnd(), WM_SETCURSOR, reinterpret_cast<WPARAM>(browse->hwnd()),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
}

// The worker outlives the window that asked for the picture, so its result arrives with nobody
// left to take it. It has to be dropped without an editor or an error box.
TEST_F(TargetsAndDropsTest, AWindowClosedWhileItsPictureIsReadIsLeftAlone) {
    auto* app = open<DriveIconApp>();
    ui_test::BoxWatcher watcher;
    HeldMachine machine;
    app->_use_picture(picture);
    app->destroy();
    machine.release();
    // The worker is done here, but what it handed to the event loop may still be waiting, which is
    // why the loop runs on afterwards.
    ASSERT_TRUE(ui_test::run_until([] { return ui::running_workers() == 0; }));
    ui_test::run_for(100);
    EXPECT_EQ(shown<CropEditor>(), nullptr);
    EXPECT_TRUE(watcher.boxes().empty());
}

TEST_F(TargetsAndDropsTest, APictureDroppedOnTheHomeWindowOpensTheFolderTool) {
    sim::set_admin(true);
    auto* home_page = new app::HomePage();
    ui_test::run_for(40);
    // Doubles as the sign that the task has finished: it stays empty until a tool with its picture
    // has been seen.
    std::string seen_picture;
    // The home window waits for the tool inside the event loop: look and close from a task, which
    // comes back until the tool is there.
    std::function<void()> look = [&] {
        auto* tool = shown<FolderIconApp>();
        // Posts itself again while the tool is missing or still reading. It is held in a
        // std::function so that it can name itself, and by reference, so it must outlive the last
        // posted call.
        if (!tool || tool->loading_picture()) return post(look);
        seen_picture = tool->img_var.get();
        tool->destroy();
    };
    // Posted before the drop, since the home window does not come back to this code until the tool
    // it opened is closed.
    post(look);
    ui_test::drop_files(home_page->hwnd(), {picture});
    // The home window being shown again means that its wait for the tool has ended.
    ASSERT_TRUE(ui_test::run_until([&] { return !seen_picture.empty() && home_page->shown(); }));
    EXPECT_EQ(seen_picture, picture);
}

}  // namespace

// ---- Several folders at once ---------------------------------------------------------------------

class SeveralFoldersTest : public ToolWindowsTest {
protected:
    // Makes the three albums and one picture, 300 by 200, that lies outside them. The albums start
    // without an icon.
    void SetUp() override {
        ToolWindowsTest::SetUp();
        for (const std::string& folder : albums) os::create_folders(folder);
        os::create_folders("C:\\Users\\User\\Pictures");
        icon_images::save_png(Image(300, 200, {200, 40, 40, 255}), picture);
    }
    // Drops the albums on a new folder window, which then shows them as a list.
    FolderIconApp* open_on_albums() {
        auto* app = open<FolderIconApp>();
        // The list keeps the order of the drop, which the tests rely on when they compare it with
        // albums.
        ui_test::drop_files(app->hwnd(), albums);
        // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns
        // nothing.
        EXPECT_TRUE(ui_test::run_until([&] { return app->several_folders(); }));
        return app;
    }

    // The last part of each path is what the summary in the field shows; the full paths appear in
    // the tooltip and the questions.
    const std::vector<std::string> albums = {"C:\\Music\\Album A", "C:\\Music\\Album B", "C:\\Music\\Album C"};
    const std::string picture = "C:\\Users\\User\\Pictures\\Beach day.png";
};

// The field has two states: a read-only summary of a list, and an editable path. The test goes
// from the first to the second by typing and by dropping a single folder, and checks that nothing
// of the list stays behind.
TEST_F(SeveralFoldersTest, DroppedFoldersShowAsAListUntilOneIsTyped) {
    auto* app = open_on_albums();
    EXPECT_EQ(app->folders, albums);
    EXPECT_EQ(app->folder_path.get(), "3 folders: Album A, Album B, Album C");
    EXPECT_TRUE(app->folder_entry->read_only());
    // The native control has to carry the style itself, as the widget's own flag would not keep
    // keys out of it.
    EXPECT_NE(GetWindowLongW(app->folder_entry->edit(), GWL_STYLE) & ES_READONLY, 0);
    EXPECT_EQ(app->folders_tip_text(), "C:\\Music\\Album A\nC:\\Music\\Album B\nC:\\Music\\Album C");
    EXPECT_EQ(app->folder_status->text(), "3 folders  —  0 have a custom icon");

    // More names than fit: as many as fit, then "…".
    std::vector<std::string> many;
    // Twelve long names, so that the summary has to stop well before the last one.
    for (int i = 1; i <= 12; ++i) {
        many.push_back("C:\\Music\\Collected Works Volume " + std::to_string(i));
        os::create_folders(many.back());
    }
    ui_test::drop_files(app->hwnd(), many);
    // Waits for the number, since several_folders() was already true from the first drop.
    ASSERT_TRUE(ui_test::run_until([&] { return app->folders.size() == 12; }));
    const std::string summary = app->folder_path.get();
    EXPECT_TRUE(summary.starts_with("12 folders: Collected Works Volume 1, ")) << summary;
    EXPECT_TRUE(summary.ends_with(", …")) << summary;
    // The count at the start still says 12, but the last name must have been cut off.
    EXPECT_EQ(summary.find("Volume 12"), std::string::npos) << summary;

    // A mix of pictures and folders is refused and changes nothing.
    {
        ui_test::BoxWatcher watcher(IDOK);
        ui_test::drop_files(app->hwnd(), {picture, albums[0]});
        ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 1; }));
        EXPECT_EQ(watcher.boxes()[0].title, "Error");
        EXPECT_EQ(watcher.boxes()[0].text, "Cannot open image:\nDrop pictures or folders, not both.");
        EXPECT_EQ(app->folders.size(), 12u);
    }

    // A typed path is one folder again, exactly as before: editable, no list, no tooltip.
    SetWindowTextW(app->folder_entry->edit(), widen(albums[1]).c_str());
    EXPECT_EQ(app->folder_path.get(), albums[1]);
    EXPECT_FALSE(app->several_folders());
    EXPECT_FALSE(app->folder_entry->read_only());
    EXPECT_EQ(GetWindowLongW(app->folder_entry->edit(), GWL_STYLE) & ES_READONLY, 0);
    EXPECT_EQ(app->folders_tip_text(), "");
    ui_test::BoxWatcher watcher(IDYES);
    ui_test::click_middle(button(app, "  Remove Icon  "));
    // Question and outcome. The wording of the question is the one for a single folder, without a
    // number.
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 2; }, 20000));
    EXPECT_EQ(watcher.boxes()[0].text, "Remove custom icon from this folder?\n" + albums[1]);

    // One folder dropped is one folder too.
    ui_test::drop_files(app->hwnd(), albums);
    ASSERT_TRUE(ui_test::run_until([&] { return app->several_folders(); }));
    // Starts from a list again, so this shows the change from many folders to one made by a drop.
    ui_test::drop_files(app->hwnd(), {albums[2]});
    ASSERT_TRUE(ui_test::run_until([&] { return app->folder_path.get() == albums[2]; }));
    EXPECT_FALSE(app->folder_entry->read_only());
    EXPECT_EQ(app->folder_status->text(), "No custom icon");
}

// One folder that fails must not stop the others or hide behind them: there is one box at the end,
// with the count and the name of the failed folder.
TEST_F(SeveralFoldersTest, ApplyGoesOnPastAFolderThatFailsAndRemoveAndDiagnosticsCoverEveryOne) {
    auto* app = open_on_albums();
    confirm_picture(app);
    // The middle folder cannot take a desktop.ini.
    sim::deny_access(albums[1] + "\\desktop.ini");
    ui_test::BoxWatcher watcher(IDYES);
    ui_test::click_middle(app->apply_btn);
    // One answer for three folders, as their results are gathered into a single box.
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 1; }, 20000));
    const ui_test::Box outcome = watcher.boxes()[0];
    EXPECT_EQ(outcome.title, "Error");
    EXPECT_NE(outcome.text.find("Icon applied to 2 of 3"), std::string::npos) << outcome.text;
    EXPECT_NE(outcome.text.find(albums[1]), std::string::npos) << outcome.text;
    // Folders that went well are left out of the message, so the one to look after stands out.
    EXPECT_EQ(outcome.text.find(albums[0]), std::string::npos) << outcome.text;
    EXPECT_TRUE(os::exists(albums[0] + "\\desktop.ini"));
    EXPECT_FALSE(os::exists(albums[1] + "\\desktop.ini"));
    // The third album comes after the one that failed, so its marker shows that the job went on.
    EXPECT_TRUE(os::exists(albums[2] + "\\desktop.ini"));
    for (const std::string& album : albums)
        EXPECT_NE(progress_text(app).find(album), std::string::npos) << progress_text(app);
    // The folders that took the icon are counted once the box is gone.
    ASSERT_TRUE(ui_test::run_until(
        [&] { return app->folder_status->text() == "3 folders  —  2 have a custom icon"; }))
        << app->folder_status->text();

    // Diagnostics: each folder's report, one after the other in one box.
    ui_test::click_middle(button(app, "  Diagnostics  "));
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 2; }));
    EXPECT_EQ(watcher.boxes()[1].title, "Diagnostics");
    std::size_t at = 0;
    for (const std::string& album : albums) {
        // Each search starts where the last heading was found, so the reports have to be in the
        // order of the list. After a miss, at is npos and the later searches fail as well.
        at = watcher.boxes()[1].text.find("=== Folder Diagnostics: " + album + " ===", at);
        EXPECT_NE(at, std::string::npos) << album << "\n" << watcher.boxes()[1].text;
    }

    // Remove from all: the question names how many, and the status line counts what is left.
    ui_test::click_middle(button(app, "  Remove Icon  "));
    // Apply's outcome, the report, then the question and the outcome of Remove: four in all.
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 4; }, 20000));
    EXPECT_EQ(watcher.boxes()[2].title, "Remove Icon");
    EXPECT_EQ(watcher.boxes()[2].text, "Remove custom icon from these 3 folders?\n" + albums[0] + "\n" +
                                           albums[1] + "\n" + albums[2]);
    // The middle folder never received an icon, and removing from it still counts as success.
    EXPECT_EQ(watcher.boxes()[3].title, "Success!") << watcher.boxes()[3].text;
    ui_test::run_for(50);
    for (const std::string& album : albums) EXPECT_FALSE(os::exists(album + "\\desktop.ini")) << album;
    EXPECT_EQ(app->folder_status->text(), "3 folders  —  0 have a custom icon");
    EXPECT_EQ(app->folder_status->fg(), Color(SUBTEXT));
}

// With "own picture" ticked, each folder supplies its own image and a folder without one is
// skipped. With "inside" ticked, the icon is stored in the folder and named relative to it.
TEST_F(SeveralFoldersTest, EachFolderGetsItsOwnPictureKeptInsideIt) {
    // Album A has a cover, Album B one in capitals, Album C none.
    icon_images::save_png(Image(600, 600, {30, 160, 60, 255}), albums[0] + "\\cover.png");
    // The capitals matter: the name has to be recognised whatever its case.
    icon_images::save_png(Image(400, 300, {200, 200, 40, 255}), albums[1] + "\\FOLDER.PNG");
    auto* app = open_on_albums();
    EXPECT_FALSE(app->inside_var.get()) << "a fixed drive's folders keep their icon in the store";
    ui_test::click_middle(app->own_picture_chk);
    ui_test::click_middle(app->inside_chk);
    ASSERT_TRUE(ui_test::run_until([&] { return app->own_picture_var.get() && app->inside_var.get(); }));

    // No picture was chosen: none is needed.
    ui_test::BoxWatcher watcher(IDYES);
    ui_test::click_middle(app->apply_btn);
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 1; }, 20000));
    // A skipped folder is no failure, so the outcome stays a success and mentions it.
    EXPECT_EQ(watcher.boxes()[0].title, "Success!") << watcher.boxes()[0].text;
    EXPECT_NE(watcher.boxes()[0].text.find("Own pictures applied to 2 folders, 1 skipped"), std::string::npos)
        << watcher.boxes()[0].text;
    for (const std::string& album : {albums[0], albums[1]}) {
        const auto icon = folder_icons::find_icon_resource(winsvc::read_marker(album + "\\desktop.ini"));
        ASSERT_TRUE(icon) << album;
        // Without a backslash the name cannot hold a path, so the entry still fits when the folder
        // is moved or its drive gets another letter.
        EXPECT_EQ(icon->find('\\'), std::string::npos) << "named from inside the folder: " << *icon;
        EXPECT_TRUE(os::is_file(album + "\\" + *icon)) << *icon;
    }
    // The skipped folder is left without a marker.
    EXPECT_FALSE(os::exists(albums[2] + "\\desktop.ini"));
    ASSERT_TRUE(ui_test::run_until(
        [&] { return app->folder_status->text() == "3 folders  —  2 have a custom icon"; }))
        << app->folder_status->text();

    // A folder on a removable drive is given the place inside it at once.
    sim::add_drive({.letter = 'E', .type = 2, .label = "STICK"});
    os::create_folders("E:\\Photos");
    ui_test::drop_files(app->hwnd(), {"E:\\Photos"});
    ASSERT_TRUE(ui_test::run_until([&] { return app->folder_path.get() == "E:\\Photos"; }));
    EXPECT_TRUE(app->inside_var.get());
    // So is one that OneDrive keeps synced, and not its look-alike neighbour.
    sim::set_env("OneDrive", "C:\\Users\\User\\OneDrive");
    // As plain text, C:\Users\User\OneDrive is also the beginning of
    // C:\Users\User\OneDrive2\Trips, so the comparison has to end at a whole folder name. The
    // second case also needs the box to be unticked again after the first.
    for (const auto& [folder, inside] : {std::pair{"C:\\Users\\User\\OneDrive\\Trips", true},
                                         std::pair{"C:\\Users\\User\\OneDrive2\\Trips", false}}) {
        os::create_folders(folder);
        ui_test::drop_files(app->hwnd(), {folder});
        ASSERT_TRUE(ui_test::run_until([&] { return app->folder_path.get() == folder; }));
        EXPECT_EQ(app->inside_var.get(), inside) << folder;
    }
}

// Shows the window with a list of folders in place of one path; like the other screenshots, it is
// for looking at.
TEST_F(SeveralFoldersTest, Screenshot) {
    auto* app = open_on_albums();
    app->_edit_done(ui_test::photo_like(256, 256));
    std::printf("screenshot: %s\n", ui_test::save_png(ui_test::capture(app), "folder_tool_several.png").c_str());
}
