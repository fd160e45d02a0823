// The tool windows' layout on real screens: each fits the work area of a 1366 x 768 screen at 96 DPI
// and of a 1920 x 1080 screen at 144 DPI (a smaller one tightens its gaps); nothing moves when a job
// starts or ends, the bar running in the room kept for it; the progress log opens beside the window
// or where it covers the least of it, never over Apply or Remove and always on the work area.
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <ostream>
#include <set>
#include <string>

#include "drive_icons/drive_icon_files.h"
#include "folder_icons/folder_icon_store.h"
#include "platform/simulated/machine.h"
#include "platform/simulated/state.h"
#include "toolkit/dpi.h"
#include "ui/drive_icon_app.h"
#include "ui/folder_icon_app.h"
#include "ui/step_log.h"
#include "held_machine.h"
#include "tool_fixture.h"
#include "ui_test_support.h"
#include "winsvc/shell_services.h"

namespace {

using namespace ui;
using toolkit::set_dpi_override;
using toolkit::set_work_area_override;

struct Screen {
    const char* name;
    int dpi;
    RECT work;  // the screen less a 40-px taskbar at 100 %, 48 px at 150 %
};
const Screen SMALL{"1366 x 768 at 100 %", 96, {0, 0, 1366, 728}};
const Screen FULL_HD{"1920 x 1080 at 150 %", 144, {0, 0, 1920, 1032}};

// The rectangle is in screen coordinates for the window and its child widgets alike, so the
// results can be compared with each other and with a work area.
RECT outer(Widget* w) {
    RECT r;
    GetWindowRect(w->hwnd(), &r);
    return r;
}
int height(const RECT& r) {
    return r.bottom - r.top;
}
// Right and bottom edges are exclusive, so rectangles that merely touch do not overlap: one ending
// at x = 620 and one starting there share no pixel.
bool overlap(const RECT& a, const RECT& b) {
    RECT both;
    return IntersectRect(&both, &a, &b) != 0;
}
// Shared edges count as inside, so a window that fills the work area exactly still passes.
bool within(const RECT& inner, const RECT& outside) {
    return inner.left >= outside.left && inner.top >= outside.top && inner.right <= outside.right &&
           inner.bottom <= outside.bottom;
}

using ui_test::HeldMachine;

// What a job could move: the window, Apply and Remove (outer rectangles on the screen).
struct Seen {
    RECT window, apply, remove;
    // EXPECT_EQ needs this to compare two snapshots; one edge of one rectangle off by a pixel
    // makes them differ.
    friend bool operator==(const Seen& a, const Seen& b) {
        return EqualRect(&a.window, &b.window) && EqualRect(&a.apply, &b.apply) &&
               EqualRect(&a.remove, &b.remove);
    }
};
// GoogleTest finds this by argument-dependent lookup and prints the coordinates when a comparison
// fails, so it has to stay in the namespace of Seen.
void PrintTo(const Seen& s, std::ostream* out) {
    for (const RECT& r : {s.window, s.apply, s.remove})
        *out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "} ";
}
Seen seen(ToolWindow* tool) {
    return {outer(tool), outer(tool->apply_btn), outer(tool->remove_btn)};
}

// The distinct colours of the picture, as hex strings. Comparing the whole set is strict: a single
// pixel of another colour adds an entry and fails the test.
std::set<std::string> colours(const icon_images::Image& image) {
    std::set<std::string> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) out.insert(ui_test::pixel(image, x, y).hex());
    return out;
}

void shot(Window* window, const std::string& name) {
    std::printf("screenshot: %s\n", ui_test::save_png(ui_test::capture(window), name).c_str());
}

class LayoutTest : public ui_test::ToolFixture {
protected:
    void SetUp() override {
        ToolFixture::SetUp();
        sim::add_drive({.letter = 'F', .type = 3, .label = "Data"});
        os::create_folders(FOLDER);
    }
    void TearDown() override {
        ToolFixture::TearDown();
        // The overrides set by open() outlive its window, so they are put back here instead of
        // leaving the last screen's values to the next test.
        set_dpi_override(0);
        set_work_area_override({});
    }

    // A tool window on `screen`, centred on its work area as it opens there, with what makes it
    // highest: a picture's two info lines, an icon ready and, for the drive, the system drive's
    // warning line. Ready to apply.
    ToolWindow* open(bool drive, const Screen& screen) {
        // Both overrides come before the constructor, so that the tool is built for this screen
        // and not for the one before it.
        set_dpi_override(screen.dpi);
        set_work_area_override(screen.work);
        ToolWindow* tool = nullptr;
        if (drive) {
            auto* app = new DriveIconApp(home);
            // Drive C is chosen for the height its warning line adds; tests that start a job
            // switch to another drive through choose_target().
            EXPECT_TRUE(app->_choose_drive("C"));
            EXPECT_FALSE(app->warn_l->text().empty());
            tool = app;
        } else {
            auto* app = new FolderIconApp(home);
            app->folder_path.set(FOLDER);
            tool = app;
        }
        tool->_edit_done(ui_test::photo_like(256, 256));
        tool->img_var.set("C:\\Users\\User\\Pictures\\Holiday photo.jpg");
        tool->info_v.set("File: Holiday photo.jpg\nSize: 4000 x 3000 px  |  .JPG");
        // The events run first so that the size measured next includes the texts and the icon just
        // set.
        ui_test::run_for(40);
        const RECT r = outer(tool);
        // Half of what the work area leaves over goes on each side: a window 500 px wide on the
        // 1366 px screen starts at (0 + 1366 - 500) / 2 = 433.
        tool->move_to({(screen.work.left + screen.work.right - (r.right - r.left)) / 2,
                       (screen.work.top + screen.work.bottom - height(r)) / 2});
        ui_test::run_for(40);
        return tool;
    }
    // The drive tool applies to F:, which asks nothing.
    static void choose_target(ToolWindow* tool) {
        // For the folder tool the cast gives null and nothing changes, as open() has already set
        // its folder. The ASSERT leaves this function alone; the calling test runs on.
        if (auto* app = dynamic_cast<DriveIconApp*>(tool)) {
            ASSERT_TRUE(app->_choose_drive("F"));
        }
    }

    const std::string FOLDER = "C:\\Users\\User\\My Photos";
};

// Opens both tools on each screen and compares the outer height with the work area. The gap factor
// is in thousandths, so 1000 means untightened and a smaller value means the layout had to give
// way.
TEST_F(LayoutTest, BothToolWindowsFitTheirScreensAndASmallerOneTightensTheirGaps) {
    const Screen netbook{"1024 x 600 at 100 %", 96, {0, 0, 1024, 560}};
    for (const Screen* at : {&SMALL, &FULL_HD, &netbook}) {
        const Screen& screen = *at;
        for (const bool drive : {true, false}) {
            SCOPED_TRACE(std::string(screen.name) + (drive ? ", drive tool" : ", folder tool"));
            ToolWindow* tool = open(drive, screen);
            const int h = height(outer(tool));
            std::printf("%s, %s tool: %d px high of %d\n", screen.name, drive ? "drive" : "folder", h,
                        height(screen.work));
            EXPECT_LE(h, height(screen.work));
            // The screens are told apart by address, which works because the loop runs over
            // pointers and `screen` refers to the original object, not to a copy.
            if (&screen == &netbook) {
                EXPECT_LT(tool->node().vertical_gaps, 1000);
                // With a work area 560 px high the window must come out above 540 and, by the
                // check before, at most 560: tightening too much fails as well as too little.
                EXPECT_GT(h, height(screen.work) - 20) << "tightened only as far as it must be";
            } else {
                EXPECT_EQ(tool->node().vertical_gaps, 1000) << "its look as designed";
            }
            // Everything still in order and inside the window, the bottom row last.
            const auto& rows = tool->children();
            // Starts at the second row, since each is compared with the one above it. Rows may
            // touch but not overlap, which is what overdone tightening would cause.
            for (std::size_t i = 1; i < rows.size(); ++i)
                EXPECT_GE(rows[i]->rect().y, rows[i - 1]->rect().bottom());
            EXPECT_LE(rows.back()->rect().bottom(), tool->rect().height);
            tool->destroy();
            // Lets the destruction be processed before the next tool opens.
            ui_test::run_for(20);
        }
    }
}

// Takes a snapshot of the positions before the job, compares it while the job is held halfway and
// again after its result box, and checks the bar's pixels at the same three stages.
TEST_F(LayoutTest, NothingMovesWhenAJobStartsOrEndsAndTheBarRunsInTheRoomKeptForIt) {
    for (const Screen& screen : {SMALL, FULL_HD}) {
        for (const bool drive : {true, false}) {
            const std::string name = drive ? "drive" : "folder";
            SCOPED_TRACE(std::string(screen.name) + ", " + name + " tool");
            ToolWindow* tool = open(drive, screen);
            // The target changes before the snapshot, so that whatever the new drive does to the
            // layout is not taken for movement caused by the job.
            choose_target(tool);
            ui_test::run_for(40);
            if (screen.dpi == 144) shot(tool, name + "_tool_144dpi.png");
            const Seen before = seen(tool);
            std::printf("%s, %s tool: %ld x %d, Apply at y %ld\n", screen.name, name.c_str(),
                        before.window.right - before.window.left, height(before.window),
                        before.apply.top - before.window.top);
            // The bar's room, directly above Apply and as wide: only the window's background between jobs.
            ProgressBar* bar = tool->progress;
            EXPECT_EQ(bar->rect().x, tool->apply_btn->rect().x);
            EXPECT_EQ(bar->rect().width, tool->apply_btn->rect().width);
            // The sum is scaled in one go and so rounded once: 13 px at 96 DPI, 19.5 before
            // rounding at 144 DPI.
            EXPECT_EQ(bar->rect().bottom() + layout::Scale{screen.dpi}(8 + 5), tool->apply_btn->rect().y);
            EXPECT_FALSE(bar->running());
            EXPECT_EQ(colours(ui_test::render(bar)), std::set<std::string>{Color(BG).hex()});

            // Made before the click so that it is already there to answer the job's box; otherwise
            // nobody would close it.
            ui_test::BoxWatcher watcher;
            {
                // Holds the job back until release(), so that the checks between see it running
                // however fast it would be. Its block ends before the next tool is opened.
                HeldMachine machine;
                ui_test::click_middle(tool->apply_btn);
                ASSERT_TRUE(ui_test::run_until([&] { return bar->running(); }));
                ui_test::run_for(50);
                EXPECT_EQ(seen(tool), before);
                // Flat, in the window's colours, and moving.
                const icon_images::Image first = ui_test::render(bar);
                // Exactly two colours: a blended edge, a gradient or a border would add a third.
                EXPECT_EQ(colours(first), (std::set<std::string>{Color(SURFACE).hex(), Color(ACCENT).hex()}));
                // Compares new renderings with the first until one differs; a bar that stands
                // still runs into the time limit.
                EXPECT_TRUE(ui_test::run_until([&] { return !(ui_test::render(bar) == first); }));
                if (screen.dpi == 144 && drive) {
                    shot(tool, "drive_tool_144dpi_job.png");
                }
                machine.release();
                // The box is answered only after the job's end, so this wait covers the rest of
                // the job and has a longer limit.
                ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 1; }, 20000));
            }
            ui_test::run_for(100);
            EXPECT_EQ(watcher.boxes().at(0).title, "Success!") << watcher.boxes()[0].text;
            EXPECT_FALSE(bar->running());
            EXPECT_EQ(seen(tool), before);
            EXPECT_EQ(colours(ui_test::render(bar)), std::set<std::string>{Color(BG).hex()});
            tool->destroy();
            ui_test::run_for(20);
        }
    }
}

// Starts a held job on each screen and measures the log while it is up. The work area and button
// checks apply everywhere, the exact place only on the roomy screen.
TEST_F(LayoutTest, TheLogOpensBesideTheToolWhereThereIsRoomElseNeverOverItsButtonsAndAlwaysOnTheScreen) {
    const Screen roomy{"1600 x 1200 at 100 %", 96, {0, 0, 1600, 1160}};
    for (const Screen* at : {&roomy, &SMALL, &FULL_HD}) {
        const Screen& screen = *at;
        for (const bool drive : {true, false}) {
            SCOPED_TRACE(std::string(screen.name) + (drive ? ", drive tool" : ", folder tool"));
            ToolWindow* tool = open(drive, screen);
            choose_target(tool);
            // Moved from the centre to the left edge, so that the free width lies on the right in
            // one piece, where the log is expected.
            if (&screen == &roomy) tool->move_to({20, 40});
            ui_test::run_for(40);
            ui_test::BoxWatcher watcher;
            {
                HeldMachine machine;
                ui_test::click_middle(tool->apply_btn);
                ASSERT_TRUE(ui_test::run_until([&] { return tool->progress->running(); }));
                const auto logs = ui_test::windows_of<StepLog>();
                // Must stop the test on failure, as the next line takes the first element.
                ASSERT_EQ(logs.size(), 1u);
                const RECT log = outer(logs[0]), window = outer(tool);
                std::printf("%s: the log at %ld, %ld, %ld x %d; the window at %ld, %ld, %ld x %d\n",
                            screen.name, log.left, log.top, log.right - log.left, height(log), window.left,
                            window.top, window.right - window.left, height(window));
                EXPECT_TRUE(within(log, screen.work));
                // The casts to the common base give the braced list one element type. The bar
                // counts too, so the log may not hide the job's progress.
                for (Widget* w :
                     {static_cast<Widget*>(tool->apply_btn), static_cast<Widget*>(tool->remove_btn),
                      static_cast<Widget*>(tool->progress)})
                    EXPECT_FALSE(overlap(log, outer(w)));
                // The other screens may leave no free place beside the tool, so there the log may
                // cover part of the window.
                if (&screen == &roomy) {
                    EXPECT_FALSE(overlap(log, window));
                    // The right edge is exclusive, so 8 px stay free between them: a window from
                    // 20 to 620 puts the log at 628.
                    EXPECT_EQ(log.left, window.right + 8) << "right of it";
                    EXPECT_EQ(log.top, window.top);
                }
                machine.release();
                ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 1; }, 20000));
            }
            tool->destroy();
            ui_test::run_for(20);
        }
    }
}

}  // namespace
