// The job runner and StepLog: a pipeline on a worker thread posts its lines and its outcome; the
// tool window shows them, then the "Success!" or "Error" box, then (on success only) refreshes.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "platform/simulated/machine.h"
#include "toolkit/event_loop.h"
#include "toolkit/text.h"
#include "ui/flat_btn.h"
#include "ui/job_window.h"
#include "ui_test_support.h"
#include "winsvc/shell_services.h"

namespace {

using namespace ui;
using namespace toolkit::layout;
using winsvc::DoneCallback;
using winsvc::StatusCallback;

// Refreshes counted beyond a tool window's life.
int refreshes_of_any_tool = 0;

// A tool window with just the rows a job uses: the spacer, the bar's room, the Apply button and
// the status bar.
class StandInTool : public JobWindow {
public:
    StandInTool() : JobWindow({.title = "Stand-in tool", .pad = margin(28, 22)}) {
        Label::create(this, {.text = "A tool window", .place = {.align = Align::start}});
        Frame::create(this, {.bg = BG, .height = 5});
        progress = ProgressBar::create(this, {.length = std::nullopt,
                                              .trough = SURFACE,
                                              .bar = ACCENT,
                                              .place = {.align = Align::fill, .gap = below(8)}});
        apply_btn = flat_btn(this, "  ✅ APPLY ICON TO DRIVE  ", [] {},
                             {.accent = true, .font_size = 11, .bold = true});
        apply_btn->place({.align = Align::fill, .gap = above(5)});
        _status_bar();
        move_to({100, 100});
        show();
    }

    int refreshes = 0;
    int boxes_closed_at_refresh = -1;
    ui_test::BoxWatcher* watcher = nullptr;

protected:
    void _refresh_after_success() override {
        ++refreshes;
        ++refreshes_of_any_tool;
        if (watcher) boxes_closed_at_refresh = static_cast<int>(watcher->boxes().size());
    }
};

// The StepLogs the job opened, oldest first.
std::vector<StepLog*> logs() {
    return ui_test::windows_of<StepLog>();
}

// A pipeline that reports its lines, then its outcome, from its worker thread.
void scripted(std::vector<std::string> lines, bool ok, std::string message, const StatusCallback& status_cb,
              const DoneCallback& done_cb) {
    for (const std::string& line : lines) {
        status_cb(line);
        Sleep(5);
    }
    done_cb(ok, message);
}

class JobTest : public testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        winsvc::init_win_ver();
        tool = new StandInTool();
        ui_test::run_for(30);
    }
    void TearDown() override { ui_test::close_all_windows(); }

    StandInTool* tool = nullptr;
};

struct Outcome {
    const char* name;
    std::vector<std::string> lines;
    bool ok;
    std::string message;
};

class JobOutcomeTest : public JobTest, public testing::WithParamInterface<Outcome> {};

TEST_P(JobOutcomeTest, LinesInOrderThenTheBoxThenTheRefreshOnSuccessOnly) {
    const Outcome& o = GetParam();
    ui_test::BoxWatcher watcher(IDOK, [&](const ui_test::Box&) {
        // While the box is up, the window has not refreshed yet.
        EXPECT_EQ(tool->refreshes, 0);
    });
    tool->watcher = &watcher;
    tool->_run_pipeline(scripted, o.lines, o.ok, o.message);
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 1; }));
    ui_test::run_for(50);

    ASSERT_EQ(watcher.boxes().size(), 1u);
    const ui_test::Box& box = watcher.boxes()[0];
    EXPECT_EQ(box.title, o.ok ? "Success!" : "Error");
    EXPECT_EQ(box.text, o.message);
    EXPECT_EQ(box.icon, o.ok ? ui_test::Box::Icon::information : ui_test::Box::Icon::error);
    EXPECT_EQ(tool->refreshes, o.ok ? 1 : 0);
    if (o.ok) {
        EXPECT_EQ(tool->boxes_closed_at_refresh, 1);
    }

    const auto open = logs();
    ASSERT_EQ(open.size(), 1u);
    std::string expected;
    for (const std::string& line : o.lines) expected += line + "\n";
    expected += "\n─── Click X to close ───\n";
    EXPECT_EQ(open[0]->txt->text(), expected);
    // The status bar keeps the job's last line.
    EXPECT_EQ(tool->status_v.get(), o.lines.empty() ? "Ready" : o.lines.back());
    EXPECT_FALSE(tool->progress->running());
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, JobOutcomeTest,
    testing::Values(
        Outcome{"success",
                {"[0.0s] [1/16] ✅ Drive icon folder ready", "[0.1s] [2/16] ⚠️ Could not clear attributes",
                 "[0.2s] [3/16] ⏩ Skipped on the system drive"},
                true,
                "✅ Icon applied to E:\\"},
        Outcome{"no_lines", {}, true, "Done"},
        Outcome{
            "failure", {"[0.0s] ❌ Cannot write"}, false, "❌ Error: boom\n\nIn the test pipeline, step 1"}),
    [](const testing::TestParamInfo<Outcome>& info) { return std::string(info.param.name); });

TEST_F(JobTest, WhileTheJobRunsTheBarShowsAboveApplyAndTheLogCannotBeClosed) {
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<DWORD> worker_thread{0};
    auto gated = [gate, &worker_thread](const StatusCallback& status_cb, const DoneCallback& done_cb) {
        worker_thread = GetCurrentThreadId();
        status_cb("[0.0s] ✅ first");
        status_cb("[0.0s] ✅ second");
        gate.wait();
        status_cb("[0.1s] ✅ third");
        done_cb(true, "ok");
    };
    ui_test::BoxWatcher watcher;
    tool->_run_pipeline(gated);
    // _run_pipeline returned at once; the job's lines arrive through the event loop.
    ASSERT_TRUE(ui_test::run_until([&] { return tool->status_v.get() == "[0.0s] ✅ second"; }));
    EXPECT_NE(worker_thread.load(), GetCurrentThreadId());

    // The bar: moving, directly above the Apply button, filling the width, 8 below it.
    EXPECT_TRUE(tool->progress->running());
    const auto& rows = tool->children();
    const auto bar_at = std::find(rows.begin(), rows.end(), tool->progress);
    ASSERT_NE(bar_at + 1, rows.end());
    EXPECT_EQ(*(bar_at + 1), tool->apply_btn);
    EXPECT_EQ(tool->progress->rect().bottom() + 8 + 5, tool->apply_btn->rect().y);
    EXPECT_EQ(tool->progress->rect().width, tool->apply_btn->rect().width);

    // The log: its place, its heading, its 72 × 20 text, and a close box that does nothing yet.
    auto open = logs();
    ASSERT_EQ(open.size(), 1u);
    StepLog* log = open[0];
    EXPECT_EQ(log->title(), "Progress");
    EXPECT_EQ(log->owner(), tool);
    // Beside the window, the screen having room on its right.
    RECT window;
    GetWindowRect(tool->hwnd(), &window);
    EXPECT_EQ(log->position().x, window.right + 8);
    EXPECT_EQ(log->position().y, window.top);
    EXPECT_EQ(log->heading->text(), "Live Progress  (Windows 10)");
    EXPECT_EQ(log->heading->fg(), Color(ACCENT));
    EXPECT_EQ(log->heading->font(), bold_font(11));
    EXPECT_EQ(log->heading->rect().x, 16);
    EXPECT_EQ(log->heading->rect().y, 14);
    EXPECT_EQ(log->txt->rect().y, log->heading->rect().bottom() + 6);
    EXPECT_EQ(log->txt->fg(), Color(GREEN));
    EXPECT_EQ(log->txt->background(), Color(SURFACE));
    EXPECT_EQ(log->txt->font(), mono(9));
    EXPECT_EQ(log->txt->rect().width, 72 * char_width(mono(9), 96) + 6);
    EXPECT_EQ(log->txt->rect().height, 20 * line_height(mono(9), 96) + 6);
    EXPECT_EQ(log->txt->text(), "[0.0s] ✅ first\n[0.0s] ✅ second\n");

    PostMessageW(log->hwnd(), WM_CLOSE, 0, 0);
    ui_test::run_for(100);
    const Watch log_alive = log->watch();
    EXPECT_TRUE(log_alive.alive());

    release.set_value();
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 1; }));
    EXPECT_TRUE(log->is_done());
    EXPECT_EQ(tool->status_v.get(), "[0.1s] ✅ third");
    // Done: now the close box closes it.
    PostMessageW(log->hwnd(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(ui_test::run_until([&] { return !log_alive.alive(); }));
}

// A close waiting in the queue runs only once the code that started or finishes a job is done with
// the window, so that nothing touches a window that is gone.
TEST_F(JobTest, AWindowClosedAroundTheJobIsNeverTouchedOnceGone) {
    refreshes_of_any_tool = 0;
    ui_test::BoxWatcher watcher;
    for (const bool close_first : {true, false}) {
        SCOPED_TRACE(close_first ? "closed as the job starts" : "closed as its completion waits");
        if (!tool) tool = new StandInTool();
        const Watch alive = tool->watch();
        std::promise<void> done_posted;
        auto job = [&done_posted](const StatusCallback& status_cb, const DoneCallback& done_cb) {
            status_cb("[0.0s] ✅ the only line");
            done_cb(true, "✅ done");
            done_posted.set_value();
        };
        if (close_first) {
            // The close is queued before the job starts: starting must not deliver it.
            PostMessageW(tool->hwnd(), WM_CLOSE, 0, 0);
            tool->_run_pipeline(job);
        } else {
            // The worker has posted its completion; a close is queued right behind it.
            tool->_run_pipeline(job);
            done_posted.get_future().wait();
            PostMessageW(tool->hwnd(), WM_CLOSE, 0, 0);
        }
        ASSERT_TRUE(ui_test::run_until([&] { return !alive.alive(); }));
        ui_test::run_for(100);
        tool = nullptr;
    }
    EXPECT_EQ(refreshes_of_any_tool, 0);
    EXPECT_TRUE(logs().empty()) << "the logs went with their window";
}

TEST_F(JobTest, TwoJobsOpenTwoLogsAndTheFirstStaysOpen) {
    ui_test::BoxWatcher watcher;
    tool->_run_pipeline(scripted, std::vector<std::string>{"first job"}, true, std::string("one"));
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 1; }));
    // The removal start completes through _finish_remove, alike.
    tool->_run_removal(scripted, std::vector<std::string>{"second job"}, true, std::string("two"));
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 2; }));

    const auto open = logs();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0]->txt->text(), "first job\n\n─── Click X to close ───\n");
    EXPECT_EQ(open[1]->txt->text(), "second job\n\n─── Click X to close ───\n");
    EXPECT_EQ(tool->refreshes, 2);
    EXPECT_EQ(tool->status_v.get(), "second job");
}

TEST_F(JobTest, SectionHeaderIsATitleWithARuleUnderIt) {
    tool->_sec("Step 1  —  Choose an image");
    tool->relayout();
    const auto& rows = tool->children();
    auto* title = dynamic_cast<Label*>(rows[rows.size() - 2]);
    Widget* rule = rows.back();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Step 1  —  Choose an image");
    EXPECT_EQ(title->fg(), Color(ACCENT));
    EXPECT_EQ(title->background(), Color(BG));
    EXPECT_EQ(title->font(), bold_font(10));
    EXPECT_EQ(title->rect().x, 28);
    EXPECT_EQ(title->rect().y, rows[rows.size() - 3]->rect().bottom() + 14);
    EXPECT_EQ(rule->background(), Color(OVERLAY));
    EXPECT_EQ(rule->rect().y, title->rect().bottom() + 4);
    EXPECT_EQ(rule->rect().height, 1);
    EXPECT_EQ(rule->rect().x, 28);
    EXPECT_EQ(rule->rect().width, tool->rect().width - 56);
}

TEST_F(JobTest, ALongLogKeepsItsSizeFollowsItsEndAndShowsTheScrollBar) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 30; ++i)
        lines.push_back("[" + std::to_string(i / 10) + "." + std::to_string(i % 10) + "s] [" +
                        std::to_string(i) + "/30] ✅ Step " + std::to_string(i) +
                        " done; this one says a little more than most");
    ui_test::BoxWatcher watcher;
    tool->_run_pipeline(scripted, lines, true, std::string("✅ done"));
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 1; }));
    StepLog* log = logs().at(0);
    TextView* txt = log->txt;
    EXPECT_EQ(txt->rect().width, 72 * char_width(mono(9), 96) + 6);
    EXPECT_EQ(txt->rect().height, 20 * line_height(mono(9), 96) + 6);
    EXPECT_TRUE(txt->scroll_bar_shown());
    const auto shown = txt->display_lines();
    RECT client;
    GetClientRect(txt->hwnd(), &client);
    for (const std::string& line : shown) EXPECT_LE(text_width(mono(9), 96, line), client.right - 6) << line;
    EXPECT_EQ(txt->visible_line_count(), 20);
    EXPECT_EQ(txt->first_visible_line() + 20, static_cast<int>(shown.size())) << "the end on display";

    SetForegroundWindow(log->hwnd());
    std::printf("screenshot: %s\n",
                ui_test::save_png(ui_test::capture(log), "progress_log_long.png").c_str());
}

TEST_F(JobTest, ScreenshotOfAProgressLog) {
    const std::vector<std::string> lines{
        "[0.0s] [1/16] ✅ Removed old icon files",
        "[0.1s] [2/16] ✅ Icon store ready: C:\\ProgramData\\DriveIcons",
        "[0.2s] [3/16] ⚠️ Could not clear attributes of E:\\desktop.ini — going on",
        "[0.3s] [4/16] ⏩ Skipped: the system drive keeps its desktop.ini",
        "[0.4s] [5/16] ❌ Cannot write 'E:\\autorun.inf': Access is denied. This line is long enough to wrap "
        "at a word boundary in the 72-character text area.",
    };
    ui_test::BoxWatcher watcher;
    tool->_run_pipeline(scripted, lines, false, std::string("❌ Error: Access is denied."));
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 1; }));
    StepLog* log = logs().at(0);
    for (const std::string& line : lines) EXPECT_TRUE(missing_characters(mono(9), 96, line).empty()) << line;
    EXPECT_TRUE(missing_characters(mono(9), 96, "─── Click X to close ───").empty());

    // Wrapped at word boundaries: every display line fits, and together they are the text.
    const auto shown = log->txt->display_lines();
    std::string joined;
    for (const std::string& line : shown) {
        EXPECT_LE(text_width(mono(9), 96, line), log->txt->rect().width - 6) << line;
        joined += line;
    }
    std::string all;
    for (const std::string& line : lines) all += line;
    EXPECT_EQ(joined, all + "─── Click X to close ───");
    // The last line wraps; then the empty line, the closing line and the empty line after it.
    EXPECT_GT(shown.size(), lines.size() + 3);

    SetForegroundWindow(log->hwnd());
    const icon_images::Image shot = ui_test::capture(log);
    std::printf("screenshot: %s\n", ui_test::save_png(shot, "progress_log.png").c_str());
    EXPECT_EQ(ui_test::pixel(shot, 3, 3), Color(BG));
    EXPECT_EQ(ui_test::pixel(shot, log->txt->rect().x + 2, log->txt->rect().y + 2), Color(SURFACE));
    std::printf("screenshot: %s\n", ui_test::save_png(ui_test::capture(tool), "tool_after_job.png").c_str());
}

}  // namespace
