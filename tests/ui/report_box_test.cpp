// The report box: a job's outcome and the diagnostics reports in our own modal window, the text in
// the log's monospace font, with Copy and OK; driven by real input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/simulated/machine.h"
#include "toolkit/dpi.h"
#include "toolkit/event_loop.h"
#include "toolkit/text.h"
#include "ui/drive_icon_app.h"
#include "ui/flat_btn.h"
#include "ui/report_box.h"
#include "tool_fixture.h"
#include "ui_test_support.h"
#include "winsvc/shell_services.h"

namespace {

using namespace ui;
using ui_test::UserScript;

// Laid out in columns with spaces, as the diagnostics reports are.
const std::string REPORT =
    "=== Drive Diagnostics: E:\\ ===\n"
    "Windows        : 10\n"
    "Admin rights   : YES\n"
    "Registry icon  : E:\\.icons\\drive_icon.ico,0\n"
    "autorun.inf           : EXISTS (HIDDEN)\n"
    "\n"
    "✅ Icon applied to E:\\";

// Failures come back as text in parentheses instead of an empty string, so a failed comparison in
// a test shows which step went wrong. The text is copied out while the handle is locked, because
// the memory belongs to the clipboard and may be gone once it is closed.
std::string clipboard_text() {
    if (!OpenClipboard(nullptr)) return "(the clipboard could not be opened)";
    std::string text = "(no text on the clipboard)";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        text = narrow(static_cast<const wchar_t*>(GlobalLock(data)));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

// A failed ASSERT here leaves only this helper; the test that called it goes on, with the failure
// recorded.
void put_on_clipboard(const std::wstring& text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // One element more than the text, for the terminating null that CF_UNICODETEXT data must end
    // with: "what was there before" has 21 characters, so 22 are allocated and copied.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::copy_n(text.c_str(), text.size() + 1, static_cast<wchar_t*>(GlobalLock(memory)));
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
}

RECT work_area() {
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

// The window with its frame, in screen coordinates, so that the rectangles of two windows can be
// compared with each other and with the work area.
RECT outer(Window* window) {
    RECT r;
    GetWindowRect(window->hwnd(), &r);
    return r;
}

// Each test opens its box over `owner` and drives it with a UserScript, whose steps each wait for
// a condition and then act. The box blocks its caller, so the steps have to run from the event
// loop while show_report is still pending.
class ReportBoxTest : public testing::Test {
protected:
    void SetUp() override {
        SetCursorPos(0, 0);
        // A wide window with a button in its corner, clear of the box that opens over its middle.
        owner = new Window({.title = "owner", .bg = BG, .pad = layout::margin(20, 20)});
        owner_btn = flat_btn(owner, "Owner's button", [this] { ++owner_clicks; });
        owner_btn->place({.align = layout::Align::start});
        Frame::create(owner, {.bg = BG, .width = 760, .height = 520});
        owner->move_to({80, 60});
        owner->show();
        ui_test::run_for(50);
    }
    void TearDown() override {
        ui_test::close_all_windows();
        // The override set by the 144 DPI test must not carry over into the tests that measure at
        // 96.
        set_dpi_override(0);
    }

    // Opens the report from the event loop, as the tool windows do, and notes when it returns.
    void open(const std::string& title, const std::string& text, ReportKind kind) {
        // Reset before posting: a test that opens several boxes would otherwise find the flag
        // still true from the last one, and its "closed" step would pass at once.
        returned = false;
        // Title and text are captured by value, because open() returns before the posted call runs
        // and the arguments may be gone by then.
        toolkit::post([this, title, text, kind] {
            show_report(owner, title, text, kind);
            returned = true;
        });
    }
    // Null while no box is up. The steps ask again each time instead of keeping a pointer, since
    // the box does not outlive its closing.
    static ReportBox* box() { return ui_test::shown<ReportBox>(); }
    // Real key presses go to the foreground window, so a step calls this before it presses a key
    // meant for the box.
    static void to_front(ReportBox* b) {
        if (GetForegroundWindow() != b->hwnd()) SetForegroundWindow(b->hwnd());
    }

    Window* owner = nullptr;
    Button* owner_btn = nullptr;
    int owner_clicks = 0;
    bool returned = false;
};

TEST_F(ReportBoxTest, ShowsTheTextInMonospaceAndIsModalUntilClosedEachWay) {
    struct Case {
        const char* how;
        ReportKind kind;
        const char* title;
        Color heading;
        std::function<void(ReportBox*)> close;
    };
    const std::vector<Case> cases{
        {"Enter", ReportKind::success, "Success!", GREEN, [](ReportBox*) { ui_test::press_key(VK_RETURN); }},
        {"Escape", ReportKind::error, "Error", RED, [](ReportBox*) { ui_test::press_key(VK_ESCAPE); }},
        {"the close box (Alt+F4)", ReportKind::information, "Diagnostics", ACCENT,
         [](ReportBox*) { ui_test::press_key(VK_F4, VK_MENU); }},
        {"a click on OK", ReportKind::success, "Success!", GREEN,
         [](ReportBox* b) { ui_test::click_middle(b->ok_btn); }},
    };
    // The tick count, in milliseconds, at which the owner's button was clicked under the open box;
    // 0 until then.
    ULONGLONG clicked_at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        clicked_at = 0;
        UserScript script;
        open(c.title, REPORT, c.kind);
        script.then(
            "the box is up", [] { return box() != nullptr; },
            [&] {
                ReportBox* b = box();
                EXPECT_EQ(b->title(), c.title);
                EXPECT_EQ(b->owner(), owner);
                EXPECT_EQ(b->kind(), c.kind);
                EXPECT_EQ(b->heading->text(), c.title);
                EXPECT_EQ(b->heading->fg(), c.heading);
                EXPECT_EQ(b->background(), Color(BG));
                EXPECT_EQ(b->text_area->text(), REPORT);
                EXPECT_EQ(b->text_area->background(), Color(SURFACE));
                EXPECT_EQ(b->ok_btn->look(), flat_btn_look({.accent = true}));
                // The log's face, fixed pitch whatever stands in for Consolas, emoji from the fallback.
                const FontSpec f = b->text_area->font();
                EXPECT_EQ(f, mono(9));
                // Narrow and wide letters take the same width only in a fixed-pitch font, so this
                // holds without naming the face.
                EXPECT_EQ(text_width(f, 96, "iiii"), text_width(f, 96, "WWWW"));
                EXPECT_TRUE(missing_characters(f, 96, REPORT).empty());
                // Modal: the owner takes no input, and the caller still waits.
                EXPECT_FALSE(IsWindowEnabled(owner->hwnd()));
                EXPECT_FALSE(returned);
                if (c.kind == ReportKind::error) {
                    const icon_images::Image shot = ui_test::capture(b);
                    std::printf("screenshot: %s\n", ui_test::save_png(shot, "error_report.png").c_str());
                    // A bound on the distance to the colour, not an exact match, as the edges of
                    // drawn text may blend into the background.
                    EXPECT_LE(ui_test::nearest(shot, RED), 60) << "the red heading";
                }
                ui_test::click_middle(owner_btn);
                clicked_at = GetTickCount64();
            });
        // The pause gives a click that wrongly got through time to be counted; checked at once, a
        // count of 0 would prove nothing. The test for a nonzero `clicked_at` is needed because
        // the tick count minus 0 would already exceed 150.
        script.then(
            "close it", [&] { return clicked_at && GetTickCount64() - clicked_at > 150; },
            [&] {
                EXPECT_EQ(owner_clicks, 0) << "a click on the owner reached it";
                EXPECT_FALSE(returned);
                to_front(box());
                c.close(box());
            });
        // No action, only a condition: it keeps the script running until the modal call has come
        // back.
        script.then(
            "show_report returned", [&] { return returned; }, [] {});
        ASSERT_TRUE(script.run(5000)) << "waiting for: " << script.waiting_for();
        EXPECT_EQ(box(), nullptr);
        EXPECT_TRUE(IsWindowEnabled(owner->hwnd()));
        // The owner takes clicks again.
        ui_test::click_middle(owner_btn);
        EXPECT_TRUE(ui_test::run_until([&] { return owner_clicks == 1; }));
        // Back to 0 for the next case, which expects no click to have reached the owner while its
        // box is up.
        owner_clicks = 0;
    }
}

TEST_F(ReportBoxTest, CopyPutsTheWholeTextOnTheClipboard) {
    // Known other text first, so that a report left on the clipboard earlier cannot make the test
    // pass.
    put_on_clipboard(L"what was there before");
    UserScript script;
    open("Diagnostics", REPORT, ReportKind::information);
    script.then(
        "Copy", [] { return box() != nullptr; }, [] { ui_test::click_middle(box()->copy_btn); });
    // The caption's change to "Copied" is the signal to read the clipboard; reading straight after
    // the click could come before the button has handled it.
    script.then(
        "copied", [] { return box()->copy_btn->text() == "Copied"; },
        [&] {
            // The clipboard's text format ends each line with CR LF.
            std::string expected;
            // REPORT has six line breaks, so the expected text is six characters longer than the
            // report itself.
            for (char ch : REPORT) expected += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
            EXPECT_EQ(clipboard_text(), expected);
            EXPECT_FALSE(returned) << "Copy leaves the box open";
            to_front(box());
            ui_test::press_key(VK_RETURN);
        });
    script.then(
        "closed", [&] { return returned; }, [] {});
    ASSERT_TRUE(script.run(5000)) << "waiting for: " << script.waiting_for();
}

// Two boxes in turn, each with its own script: a short report that fits whole, then one too long
// and too wide to fit. The first must have returned before the second is opened, as both use the
// same `returned` flag.
TEST_F(ReportBoxTest, SizedToTheTextWithinTheWorkAreaCentredOnTheOwnerAndScrolling) {
    const RECT work = work_area();
    const int line = line_height(mono(9), 96);

    // A short report: the area is as high as its lines, at least as wide as its widest, and the box
    // sits over the owner's middle.
    UserScript script;
    open("Success!", REPORT, ReportKind::success);
    script.then(
        "a short report", [] { return box() != nullptr; },
        [&] {
            TextView* area = box()->text_area;
            // Six line breaks make seven lines; the empty one counts, and no break follows the
            // last.
            EXPECT_EQ(area->display_lines().size(), 7u) << "no line wrapped";
            EXPECT_EQ(area->visible_line_count(), 7);
            // Seven rows and 12 for the space above and below them: with rows 14 high, 7 * 14 + 12
            // = 110.
            EXPECT_EQ(area->rect().height, 7 * line + 12);
            EXPECT_GE(area->rect().width,
                      text_width(mono(9), 96, "autorun.inf           : EXISTS (HIDDEN)") + 16);
            const RECT b = outer(box()), o = outer(owner);
            // The sum of two opposite edges is twice the centre, which avoids halves. A difference
            // of 1 is rounding: an owner from 80 to 881 gives 961, and a box 400 wide placed at
            // 280 gives 960.
            EXPECT_LE(std::abs((b.left + b.right) - (o.left + o.right)), 1);
            EXPECT_LE(std::abs((b.top + b.bottom) - (o.top + o.bottom)), 1);
            box()->close();
        });
    script.then(
        "closed", [&] { return returned; }, [] {});
    ASSERT_TRUE(script.run(5000)) << "waiting for: " << script.waiting_for();

    // A long report, its owner mostly off the bottom right of the work area: the box stays fully
    // on it, the area within its limits; a line longer than that wraps, and the rest scrolls.
    std::string text;
    for (int i = 1; i <= 300; ++i) text += "Line " + std::to_string(i) + "\n";
    // 17 + 1500 + 4 = 1521 characters. The run of x has no space in it, so wrapping at spaces
    // alone could not make it fit.
    const std::string long_line = "Registry icon  : " + std::string(1500, 'x') + " end";
    text += long_line;
    // Only a corner 200 wide and 100 high stays on the work area, so a box simply centred on the
    // owner would stick out and has to be moved in.
    owner->move_to({work.right - 200, work.bottom - 100});
    UserScript scroll;
    open("Diagnostics", text, ReportKind::information);
    scroll.then(
        "a long report", [] { return box() != nullptr; },
        [&] {
            const RECT b = outer(box());
            EXPECT_GE(b.left, work.left);
            EXPECT_GE(b.top, work.top);
            EXPECT_LE(b.right, work.right);
            EXPECT_LE(b.bottom, work.bottom);
            TextView* area = box()->text_area;
            const auto& lines = area->display_lines();
            std::string joined;
            // Each display line must fit the area less 16 for its sides, and all of them joined
            // must give the text without its line breaks: wrapping may neither drop nor add a
            // character, not even the space at a break.
            for (const std::string& shown : lines) {
                EXPECT_LE(text_width(mono(9), 96, shown), area->rect().width - 16) << shown;
                joined += shown;
            }
            std::string unbroken;
            for (char ch : text)
                if (ch != '\n') unbroken += ch;
            EXPECT_EQ(joined, unbroken);
            // The text has 301 lines of its own. More than 302 on display means that, with the 300
            // short ones taking one each, the long one takes at least three.
            EXPECT_GT(lines.size(), 302u) << "the long line wraps";
            EXPECT_LT(area->visible_line_count(), static_cast<int>(lines.size()));
            EXPECT_EQ(area->first_visible_line(), 0);
            // The keys scroll it once it has the focus.
            ui_test::click_middle(area);
        });
    // The click reaches the text area through the event loop, so End is pressed only once the
    // focus is there.
    scroll.then(
        "End", [] { return GetFocus() == box()->text_area->hwnd(); },
        [] {
            to_front(box());
            ui_test::press_key(VK_END);
        });
    scroll.then(
        "the end is shown",
        [] {
            TextView* area = box()->text_area;
            return area->first_visible_line() + area->visible_line_count() ==
                   static_cast<int>(area->display_lines().size());
        },
        [] { ui_test::turn_wheel(box()->text_area, 20, 20, WHEEL_DELTA); });
    scroll.then(
        "the wheel goes back three lines",
        [] {
            TextView* area = box()->text_area;
            return area->first_visible_line() + area->visible_line_count() + 3 ==
                   static_cast<int>(area->display_lines().size());
        },
        [] {
            to_front(box());
            ui_test::press_key(VK_ESCAPE);
        });
    scroll.then(
        "closed", [&] { return returned; }, [] {});
    ASSERT_TRUE(scroll.run(5000)) << "waiting for: " << scroll.waiting_for();
}

// Here the report comes from the tool window's own Diagnostics button, not from open(), so the
// whole way from click to box is covered.
TEST_F(ReportBoxTest, ScreenshotOfADiagnosticsReportAt144Dpi) {
    // The reset comes before the drive is added, since it starts the simulated machine afresh.
    ui_test::fresh_tool_machine();
    sim::add_drive({.letter = 'E', .type = 2, .label = "STICK"});
    // Set before the tool window is made, so that the window is built at this scale from the
    // start.
    set_dpi_override(144);
    auto* app = new DriveIconApp(owner);
    app->move_to({20, 20});
    ui_test::run_for(50);

    UserScript script;
    script.then(
        "Diagnostics", [] { return true; },
        [&] { ui_test::click_middle(ui_test::button(app, "  Diagnostics  ")); });
    script.then(
        "look at it", [] { return box() != nullptr; },
        [&] {
            ReportBox* b = box();
            EXPECT_EQ(b->title(), "Diagnostics");
            EXPECT_NE(b->text_area->text().find("=== Drive Diagnostics: E:\\ ==="), std::string::npos);
            // 16 * 144 / 96 = 24.
            EXPECT_EQ(b->heading->rect().x, 24) << "16 at 96 DPI";
            const icon_images::Image shot = ui_test::capture(b);
            std::printf("screenshot: %s\n", ui_test::save_png(shot, "diagnostics_report_144dpi.png").c_str());
            // Three pixels in from the corner lies in the box's padding, and the same distance
            // inside the text area lies before its first character, so both show plain background.
            EXPECT_EQ(ui_test::pixel(shot, 3, 3), Color(BG));
            const layout::Rect area = b->text_area->rect();
            EXPECT_EQ(ui_test::pixel(shot, area.x + 3, area.y + 3), Color(SURFACE));
            EXPECT_LE(ui_test::nearest(shot, TEXT), 60) << "the report's text is drawn";
            to_front(b);
            ui_test::press_key(VK_RETURN);
        });
    // `returned` is set only by open(), which this test does not use, so the box's disappearance
    // is the sign that it closed.
    script.then(
        "closed", [] { return box() == nullptr; }, [] {});
    ASSERT_TRUE(script.run(10000)) << "waiting for: " << script.waiting_for();
}

}  // namespace
