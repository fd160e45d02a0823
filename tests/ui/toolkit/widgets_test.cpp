// The rest of the toolkit's widgets, as the program's windows use them: the variables
// behind entries and check buttons, the slider's deferred report, the drop-down list, canvas items,
// the text view's sizes, scroll bar and keys, the input grab and tasks posted from another thread.
#include <gtest/gtest.h>

#include <thread>

#include "toolkit/button.h"
#include "toolkit/canvas.h"
#include "toolkit/check.h"
#include "toolkit/dialogs.h"
#include "toolkit/dpi.h"
#include "toolkit/dropdown.h"
#include "toolkit/entry.h"
#include "toolkit/event_loop.h"
#include "toolkit/label.h"
#include "toolkit/slider.h"
#include "toolkit/text_view.h"
#include "ui_test_support.h"

namespace {

using namespace toolkit;
using namespace toolkit::layout;

// The window is built hidden, so a test can add its widgets first and then call show(). A widget
// added later needs window->relayout() before its rect() is read.
class WidgetsTest : public testing::Test {
protected:
    void SetUp() override { window = new Window({.title = "widgets", .pad = margin(16, 14)}); }
    void TearDown() override { ui_test::close_all_windows(); }
    // Showing runs the event loop for 30 ms, so tasks that widgets deferred while being built have
    // run when a test goes on. The slider test counts on its first report having arrived by then.
    void show() {
        window->show();
        ui_test::run_for(30);
    }
    Window* window = nullptr;
};

TEST_F(WidgetsTest, EntryAndItsVariableFollowEachOther) {
    StringVar path;
    Entry* entry = Entry::create(window, {.variable = path, .width_chars = 38, .read_only = true});
    StringVar folder;
    Entry* editable = Entry::create(window, {.variable = folder, .width_chars = 45});
    show();

    path.set("C:\\Pictures\\logo.png");
    // Read from the native edit control rather than from the variable, with no event loop run in
    // between: set() has to reach the control before it returns.
    wchar_t text[64];
    GetWindowTextW(entry->edit(), text, 64);
    EXPECT_STREQ(text, L"C:\\Pictures\\logo.png");
    EXPECT_TRUE(GetWindowLongW(entry->edit(), GWL_STYLE) & ES_READONLY);

    // Typing in the editable entry reaches its variable.
    SetWindowTextW(editable->edit(), L"D:\\Projects");
    EXPECT_EQ(folder.get(), "D:\\Projects");
    // The entry's own look: its field behind its text, 5 more above and below the text.
    EXPECT_EQ(entry->background(), Color(FIELD_BG));
    EXPECT_EQ(entry->fg(), Color(WINDOW_TEXT));
    EXPECT_EQ(entry->rect().height, line_height(font(10), 96) + 10);
    // Same font, so the 45-character entry has to come out wider than the 38-character one.
    EXPECT_GT(editable->rect().width, entry->rect().width);
}

TEST_F(WidgetsTest, CheckButtonTogglesItsVariableUnlessDisabled) {
    BoolVar eject;
    int toggles = 0;
    CheckButton* check =
        CheckButton::create(window, {.text = "  Auto Eject after Apply  (USB / External HDD)",
                                     .variable = eject,
                                     .look = {.fg = "#a6e3a1", .indicator = "#313244"},
                                     .on_toggle = [&] { ++toggles; },
                                     .enabled = false});
    // A radio button counts as selected while the shared variable equals its own value. Starting
    // at "transparent" leaves "White" unselected until it is clicked.
    StringVar bg("transparent");
    RadioButton* white = RadioButton::create(window, {.text = "White", .variable = bg, .value = "white"});
    show();

    // Calls the widget directly, without a mouse message, so the disabled state must be checked in
    // click() too. The count of exactly 1 further down also shows that this call never reached
    // on_toggle.
    check->click();
    EXPECT_FALSE(eject.get());
    check->set_enabled(true);
    ui_test::click(check);
    ASSERT_TRUE(ui_test::run_until([&] { return eject.get(); }));
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(check->look().fg, Color("#a6e3a1"));
    EXPECT_EQ(check->look().indicator, Color("#313244"));

    EXPECT_FALSE(white->selected());
    ui_test::click(white);
    ASSERT_TRUE(ui_test::run_until([&] { return bg.get() == "white"; }));
    EXPECT_TRUE(white->selected());
}

// The text has the very colour of the window behind, the hard case: fading face and text alike
// towards the window would leave the letters barely distinct from the face.
TEST_F(WidgetsTest, ADisabledButtonIgnoresClicksAndFadesKeepingItsTextReadable) {
    // A coloured button with dark text on a dark window: faded, the text must not vanish.
    const Color window_bg("#1e1e2e"), face("#89b4fa"), text("#1e1e2e");
    Frame* dark = Frame::create(window, {.bg = window_bg, .pad = margin(10, 10)});
    int clicks = 0;
    Button* button =
        Button::create(dark, {.text = "  APPLY  ",
                              .look = {.bg = face, .fg = text, .active_bg = face, .active_fg = text},
                              .on_click = [&] { ++clicks; }});
    show();
    button->set_enabled(false);
    // Both ways in are tried, the direct call and the mouse. The 100 ms that follow let a click
    // still waiting in the queue arrive before the count is checked.
    button->click();
    ui_test::click(button);
    ui_test::run_for(100);
    EXPECT_EQ(clicks, 0);
    const icon_images::Image faded = ui_test::render(button);
    const Color faded_face = ui_test::pixel(faded, 1, 1);
    // Sum of the three channel differences, from 0 to 765. From window_bg to face it is 107 + 150
    // + 204 = 461.
    const auto distance = [](Color a, Color b) {
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    };
    // Nearer to the window than to the original face means faded by more than half.
    EXPECT_LT(distance(faded_face, window_bg), distance(faded_face, face));
    // The letters stand out from the faded face.
    int brightest = 0;
    // Despite its name, `brightest` holds the largest distance from the faded face, so letters
    // darker than the face would count as well as lighter ones.
    for (int y = 0; y < faded.height(); ++y)
        for (int x = 0; x < faded.width(); ++x)
            brightest = std::max(brightest, distance(ui_test::pixel(faded, x, y), faded_face));
    EXPECT_GT(brightest, 150);

    button->set_enabled(true);
    EXPECT_EQ(ui_test::pixel(ui_test::render(button), 1, 1), face);
    ui_test::click(button);
    // Exactly one click: the earlier ones on the disabled button were dropped, not kept for later.
    ASSERT_TRUE(ui_test::run_until([&] { return clicks == 1; }));
}

TEST_F(WidgetsTest, SliderReportsEachChangeOnceAfterTheHandlerThatMadeIt) {
    // on_change is assigned only after create(), yet it still receives the starting position,
    // because the report waits for the event loop to run.
    Slider* slider = Slider::create(window, {.from = 10, .to = 500, .value = 100, .length = 200});
    std::vector<int> reports;
    slider->on_change = [&](int p) { reports.push_back(p); };
    show();
    // The position it was built with, once.
    EXPECT_EQ(reports, std::vector<int>{100});

    // Set twice within one handler: one report, of the final, clamped position.
    post([&] {
        // 250 is overwritten before anything is reported, and 5 is below `from`, so it is clamped
        // to 10. The single new report is therefore 10.
        slider->set(250);
        slider->set(5);
        EXPECT_EQ(reports.size(), 1u);  // not yet: after this handler
    });
    ui_test::run_for(50);
    EXPECT_EQ(reports, (std::vector<int>{100, 10}));
    EXPECT_EQ(slider->value(), 10);
    // Setting the position it holds reports nothing.
    slider->set(10);
    ui_test::run_for(50);
    EXPECT_EQ(reports.size(), 2u);

    // Built at a position and moved within the same handler: one report, of where it stands.
    Slider* other = Slider::create(window, {.from = 10, .to = 500, .value = 100});
    std::vector<int> other_reports;
    other->on_change = [&](int p) { other_reports.push_back(p); };
    // Sets the value it already holds while the report of its construction is still pending. That
    // report must be neither lost nor doubled.
    other->set(100);
    ui_test::run_for(50);
    EXPECT_EQ(other_reports, std::vector<int>{100});

    // A press on the trough moves it there: reported once the press is handled.
    window->relayout();
    // `other` was added after the window was shown, hence the relayout before the size is read.
    // The rectangle is in the slider's own client coordinates, so it starts at 0, 0.
    const RECT trough{0, 0, slider->rect().width, slider->rect().height};
    // Posted, not sent, so that the press goes through the queue like a real one. Two pixels short
    // of the right edge must already give the maximum, 500.
    PostMessageW(slider->hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(trough.right - 2, trough.bottom / 2));
    PostMessageW(slider->hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(trough.right - 2, trough.bottom / 2));
    ASSERT_TRUE(ui_test::run_until([&] { return reports.size() == 3; }));
    EXPECT_EQ(reports.back(), 500);
    EXPECT_EQ(slider->value(), 500);
}

TEST_F(WidgetsTest, DropDownKeepsItsChoiceAndText) {
    StringVar drive;
    DropDown* combo = DropDown::create(window, {.width_chars = 32, .variable = drive, .field_bg = "#313244"});
    show();
    combo->set_values({"C:\\    (Local Disk) [SYSTEM]", "E:\\  STICK  (Removable)"});
    // Filling the list selects nothing: -1 stands for no choice, and emptying the list later has
    // to return to it. Choosing an entry by index writes its full text, spaces included, to the
    // variable.
    EXPECT_EQ(combo->current(), -1);
    combo->set_current(1);
    EXPECT_EQ(combo->current(), 1);
    EXPECT_EQ(drive.get(), "E:\\  STICK  (Removable)");
    combo->set_values({});
    EXPECT_EQ(combo->current(), -1);
    EXPECT_EQ(combo->background(), Color("#313244"));
}

TEST_F(WidgetsTest, CanvasDrawsItsItemsWithinItsRing) {
    const Color surface = "#313244", overlay = "#45475a", subtext = "#a6adc8";
    Canvas* canvas =
        Canvas::create(window, {.width = 96, .height = 96, .bg = surface, .ring = 1, .ring_color = overlay});
    show();
    canvas->add_text("preview", 48, 48, subtext, font(9));
    icon_images::Image red(20, 10, {255, 0, 0, 255});
    canvas->add_image(std::make_shared<const icon_images::Image>(red), 0, 0);
    // The ring lies outside the requested size: 96 + 2 * 1 = 98. Item coordinates start inside it,
    // so the 20 x 10 image placed at (0, 0) covers pixels 1 to 20 across and 1 to 10 down in the
    // shot.
    EXPECT_EQ(canvas->rect().width, 98);

    icon_images::Image shot = ui_test::render(canvas);
    EXPECT_EQ(ui_test::pixel(shot, 0, 0), Color(overlay));      // the ring
    EXPECT_EQ(ui_test::pixel(shot, 1, 1), Color(255, 0, 0));    // the image's corner at (0, 0)
    EXPECT_EQ(ui_test::pixel(shot, 20, 10), Color(255, 0, 0));  // and its last pixel
    EXPECT_EQ(ui_test::pixel(shot, 22, 12), Color(surface));
    // Compared with a tolerance, since smoothed letters may not contain the exact text colour.
    EXPECT_LT(ui_test::nearest(shot, subtext), 40);

    canvas->clear();
    EXPECT_TRUE(canvas->items().empty());
    EXPECT_EQ(ui_test::pixel(ui_test::render(canvas), 1, 1), Color(surface));
}

// `count` lines of `chars` characters, no spaces among them.
std::string block(int count, int chars) {
    std::string text;
    // The line break goes before each line but the first, so the text doesn't end in one, which
    // could count as a further, empty line.
    for (int i = 0; i < count; ++i) text += (i ? "\n" : "") + std::string(chars, 'x');
    return text;
}

TEST_F(WidgetsTest, TextViewSizeFollowsItsTextWithinItsBoundsAndABarShowsOnlyForMoreLines) {
    const FontSpec f = mono(9);
    const int ch = char_width(f, 96), line = line_height(f, 96), bar = scroll_bar_width(96);
    struct Case {
        const char* what;
        std::string text;
        std::optional<Size> max_pixels;
        int width, lines;  // of the text, beside the bar when there is one
        bool bar;
    };
    // The bounds are 10 to 30 characters and 2 to 5 lines. Sixty characters wrap into 2 lines of
    // 30; 25 characters held to 12 wrap as 12 + 12 + 1, so 3 lines. The bar is added beside a
    // 20-character text, but a 40-character one already fills the most, so there the bar's width
    // comes off the text.
    const std::vector<Case> cases{
        {"short: the least", "abc", {}, 10 * ch, 2, false},
        {"as wide and high as its lines", block(3, 20), {}, 20 * ch, 3, false},
        {"a longer line wraps at the most", std::string(60, 'x'), {}, 30 * ch, 2, false},
        {"more lines than the most: the bar, beside the text", block(8, 20), {}, 20 * ch, 5, true},
        {"a wide text with the bar: the most is the most", block(8, 40), {}, 30 * ch - bar, 5, true},
        {"a pixel bound tighter than the counts", std::string(25, 'x'), Size{12 * ch, 3 * line}, 12 * ch, 3,
         false},
        {"a most below the least wins", "abc", Size{6 * ch, line}, 6 * ch, 1, false},
    };
    std::vector<TextView*> views;
    for (const Case& c : cases) {
        TextView::Fit fit{.min_chars = 10, .min_lines = 2, .max_chars = 30, .max_lines = 5};
        // The size is copied into the callback, which therefore doesn't depend on the loop's
        // variables. The scale is ignored because the expected pixels were computed for 96 dpi.
        if (c.max_pixels) fit.max_pixels = [px = *c.max_pixels](const Scale&) { return px; };
        views.push_back(TextView::create(window, {.text = c.text, .fit = fit, .scroll_bar = true}));
    }
    // Fixed in size, the bar shows once appending makes the text longer than the view.
    TextView* log = TextView::create(window, {.width_chars = 30, .height_lines = 4, .scroll_bar = true});
    show();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        TextView* view = views[i];
        RECT client;
        GetClientRect(view->hwnd(), &client);
        // The client area excludes the scroll bar, while rect() includes it. The 6 pixels are what
        // the view adds around its text in each direction.
        EXPECT_EQ(client.right, c.width + 6);
        EXPECT_EQ(view->rect().width, c.width + 6 + (c.bar ? bar : 0));
        EXPECT_EQ(view->rect().height, c.lines * line + 6);
        EXPECT_EQ(view->visible_line_count(), c.lines);
        EXPECT_EQ(view->scroll_bar_shown(), c.bar);
        std::string joined;
        for (const std::string& shown : view->display_lines()) {
            EXPECT_LE(text_width(f, 96, shown), c.width) << shown;
            joined += shown;
        }
        // Wrapping may not lose or add a character: the displayed lines joined together must equal
        // the text without its line breaks.
        std::string unbroken = c.text;
        std::erase(unbroken, '\n');
        EXPECT_EQ(joined, unbroken);
    }

    const Rect fixed = log->rect();
    log->append("one\ntwo\nthree\nfour");
    EXPECT_FALSE(log->scroll_bar_shown());
    log->append("\nfive");
    log->see_end();
    EXPECT_TRUE(log->scroll_bar_shown());
    EXPECT_EQ(log->rect(), fixed);
    EXPECT_EQ(log->first_visible_line(), 1);
    std::printf("screenshot: %s\n",
                ui_test::save_png(ui_test::capture(window), "text_view_sizes.png").c_str());
}

TEST_F(WidgetsTest, ATextViewThatIsATabStopScrollsByKeysAndShowsItsFocus) {
    std::string text = "Line 1";
    for (int i = 2; i <= 40; ++i) text += "\nLine " + std::to_string(i);
    const Color ring_colour("#89b4fa");
    // Comes first in the window but is no tab stop, so the focus check below shows that it is
    // passed over.
    TextView::create(window, {.text = "not a tab stop", .width_chars = 20, .height_lines = 1});
    TextView* view = TextView::create(window, {.text = text,
                                               .width_chars = 30,
                                               .height_lines = 5,
                                               .scroll_bar = true,
                                               .tab_stop = true,
                                               .focus_ring = ring_colour});
    Button* button = Button::create(window, {.text = "OK"});
    show();
    SetForegroundWindow(window->hwnd());
    ui_test::run_for(30);
    ASSERT_EQ(GetFocus(), view->hwnd()) << "the first tab stop";
    EXPECT_EQ(ui_test::pixel(ui_test::render(view), 0, 0), ring_colour);

    // `top` is the first visible line expected after the key. The keys build on each other, each
    // starting where the one before left the view, so their order matters.
    struct Key {
        WORD key, modifier;
        int top;
    };
    // With 40 lines and 5 visible, the last possible top is 35, where Down no longer moves. A page
    // is 5 lines: from 2 to 7 and back.
    const Key keys[] = {
        {VK_DOWN, 0, 1}, {VK_DOWN, 0, 2}, {VK_NEXT, 0, 7},          {VK_PRIOR, 0, 2},
        {VK_UP, 0, 1},   {VK_END, 0, 35}, {VK_DOWN, 0, 35},         {VK_HOME, 0, 0},
        {VK_UP, 0, 0},   {VK_NEXT, 0, 5}, {VK_END, VK_CONTROL, 35}, {VK_HOME, VK_CONTROL, 0},
    };
    for (const Key& k : keys) {
        ui_test::press_key(k.key, k.modifier);
        ui_test::run_for(40);
        EXPECT_EQ(view->first_visible_line(), k.top) << "key " << k.key << " after " << k.modifier;
        SCROLLINFO info{.cbSize = sizeof(SCROLLINFO), .fMask = SIF_POS};
        GetScrollInfo(view->hwnd(), SB_VERT, &info);
        EXPECT_EQ(info.nPos, k.top) << "the bar follows";
    }

    // Tab stays the window's; a click brings the focus back.
    ui_test::press_key(VK_TAB);
    ASSERT_TRUE(ui_test::run_until([&] { return GetFocus() == button->hwnd(); }));
    // Without the focus, the ring's pixel goes back to the field's background.
    EXPECT_EQ(ui_test::pixel(ui_test::render(view), 0, 0), Color(FIELD_BG));
    ui_test::click_middle(view);
    EXPECT_TRUE(ui_test::run_until([&] { return GetFocus() == view->hwnd(); }));
}

TEST_F(WidgetsTest, GrabTakesTheOtherWindowsInputUntilReleased) {
    show();
    auto* editor = new Window({.title = "editor", .owner = window});
    editor->show();
    {
        // The grab lasts as long as this object: the owner window is disabled within the block and
        // must be enabled again when the block ends.
        Grab grab(editor->hwnd());
        EXPECT_FALSE(IsWindowEnabled(window->hwnd()));
        EXPECT_TRUE(IsWindowEnabled(editor->hwnd()));
    }
    EXPECT_TRUE(IsWindowEnabled(window->hwnd()));
}

TEST_F(WidgetsTest, FileAndFolderChoosersShowTheirTitleAndFiltersAndCancelGivesNothing) {
    show();
    std::vector<std::string> filters;
    // The choosers return only once their dialog is closed, so the watcher must exist before the
    // first call. It answers each box with Cancel, after the callback has had a look at it.
    ui_test::BoxWatcher watcher(IDCANCEL, [&](const ui_test::Box& box) {
        // The file dialog's "files of type" list.
        if (HWND types = GetDlgItem(box.hwnd, 0x470)) {
            const int n = static_cast<int>(SendMessageW(types, CB_GETCOUNT, 0, 0));
            for (int i = 0; i < n; ++i) {
                wchar_t text[256] = {};
                // CB_GETLBTEXT takes no buffer size, so the buffer must hold the longest entry.
                SendMessageW(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
                filters.push_back(narrow(text));
            }
        }
    });
    EXPECT_EQ(ask_open_file(window, "Select image",
                            {{"Image files", "*.png *.jpg *.jpeg *.bmp *.gif *.webp *.tiff *.tif *.ico"},
                             {"All files", "*.*"}}),
              std::nullopt);
    EXPECT_EQ(ask_folder(window, "Select folder"), std::nullopt);
    EXPECT_TRUE(ask_folders(window, "Select folders").empty());
    ASSERT_EQ(watcher.boxes().size(), 3u);
    EXPECT_EQ(watcher.boxes()[0].title, "Select image");
    EXPECT_EQ(watcher.boxes()[1].title, "Select folder");
    EXPECT_EQ(watcher.boxes()[2].title, "Select folders");
    EXPECT_EQ(filters, (std::vector<std::string>{"Image files", "All files"}));
}

// Windows refuses the next windows made on this thread (a CBT hook says no), as it does on a desktop
// that cannot show them.
class RefuseWindows {
public:
    // Limited to the current thread, so windows made by other threads are unaffected. The
    // destructor must remove the hook, or later windows on this thread would be refused too.
    RefuseWindows() { hook_ = SetWindowsHookExW(WH_CBT, refuse, nullptr, GetCurrentThreadId()); }
    ~RefuseWindows() { UnhookWindowsHookEx(hook_); }

private:
    static LRESULT CALLBACK refuse(int code, WPARAM wp, LPARAM lp) {
        // A nonzero answer to HCBT_CREATEWND makes the creation fail; other hook events are passed
        // on unchanged.
        return code == HCBT_CREATEWND ? 1 : CallNextHookEx(nullptr, code, wp, lp);
    }
    HHOOK hook_;
};

TEST_F(WidgetsTest, AWindowOrControlWindowsRefusesIsAFailureWithNothingLeftBehind) {
    show();
    const std::size_t children = window->children().size();
    {
        RefuseWindows refuse;
        // Caught by hand rather than with EXPECT_THROW, because the message is checked too: it
        // must name the window by its title. The reason after the colon is left open.
        try {
            new Window({.title = "refused"});
            ADD_FAILURE() << "no failure";
        } catch (const WindowError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("Cannot create the window \u201crefused\u201d: "))
                << e.what();
        }
        EXPECT_THROW(Label::create(window, {.text = "refused"}), WindowError);
    }
    // The refused control left no trace in its container, and the window still works.
    EXPECT_EQ(window->children().size(), children);
    // Laying out goes through the container again, so a leftover of the refused label would matter
    // here.
    window->relayout();
    Label* label = Label::create(window, {.text = "made"});
    window->relayout();
    EXPECT_NE(label->hwnd(), nullptr);
    EXPECT_EQ(window->children().size(), children + 1);
}

TEST_F(WidgetsTest, TasksPostedFromAnyThreadRunOnTheUiThreadInOrder) {
    std::vector<int> order;
    std::vector<DWORD> threads;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            // `i` is copied because the loop has moved on by the time the task runs. The two
            // vectors are captured by reference and need no lock, since only the UI thread touches
            // them.
            post([&order, &threads, i] {
                order.push_back(i);
                threads.push_back(GetCurrentThreadId());
            });
        }
    });
    // The worker has finished before the event loop runs, so all 50 tasks are waiting by then and
    // must outlive the thread that posted them.
    worker.join();
    ASSERT_TRUE(ui_test::run_until([&] { return order.size() == 50; }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    for (DWORD t : threads) EXPECT_EQ(t, GetCurrentThreadId());
}

}  // namespace
