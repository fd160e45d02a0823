// Every window driven from the keyboard alone, with keys delivered as real input (SendInput): where
// the focus starts, where Tab takes it, what Enter, Space and Escape press, the arrows in the
// background choices and on the zoom slider, the focus after a cancelled file dialog, and the focus
// ring, which waits for the keyboard as Windows' does.
#include <gtest/gtest.h>

#include <map>

#include "app/home_page.h"
#include "platform/simulated/machine.h"
#include "toolkit/check.h"
#include "toolkit/dropdown.h"
#include "toolkit/entry.h"
#include "toolkit/slider.h"
#include "ui/colour_window.h"
#include "ui/crop_editor.h"
#include "ui/drive_icon_app.h"
#include "ui/flat_btn.h"
#include "ui/folder_icon_app.h"
#include "ui/step_log.h"
#include "tool_fixture.h"
#include "ui_test_support.h"
#include "winsvc/shell_services.h"

namespace {

using namespace ui;
using icon_images::Image;

// What a person would call the control: its text, or its kind.
std::string name_of(HWND hwnd) {
    Widget* w = Widget::from(hwnd);
    // The native edit control inside an entry takes the focus but has no widget of its own, so its
    // parent is asked. Without this step a focused entry would be reported as "something else".
    if (!w && hwnd) w = Widget::from(GetParent(hwnd));  // an entry's own edit control
    if (auto* b = dynamic_cast<Button*>(w)) return b->text();
    if (auto* s = dynamic_cast<ui::Swatch*>(w)) return s->colour().name;
    if (auto* c = dynamic_cast<toolkit::Choice*>(w)) return c->text();
    if (dynamic_cast<Slider*>(w)) return "slider";
    if (dynamic_cast<toolkit::DropDown*>(w)) return "drive list";
    if (dynamic_cast<toolkit::Entry*>(w)) return "entry";
    if (dynamic_cast<Window*>(w)) return "the window";
    // GetFocus gives null when no window of this thread has the focus, which is the "nothing"
    // here.
    return hwnd ? "something else" : "nothing";
}

std::string focused() {
    return name_of(GetFocus());
}

// The key goes through the system's input queue, so it acts only while the event loop runs; the 40
// ms let it arrive before the caller checks. A modifier of 0 means the key alone.
void press(WORD key, WORD modifier = 0) {
    ui_test::press_key(key, modifier);
    ui_test::run_for(40);
}

// Fixture for the keyboard tests, with helpers that open each kind of window. Its members are
// public because the case tables hold lambdas that reach them through a KeyboardTest&, which
// protected access would not allow from a test's derived class.
class KeyboardTest : public testing::Test {
public:
    void SetUp() override {
        ui_test::fresh_tool_machine();
        SetCursorPos(0, 0);  // no button under the pointer
        // Windows' own setting: focus cues only once the keyboard is used in a window.
        SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &cues_before_, 0);
        set_cues_always(false);
    }
    void TearDown() override {
        ui_test::close_all_windows();
        // The setting belongs to the whole session and would outlast the test, so the value found
        // in SetUp is put back.
        set_cues_always(cues_before_);
    }
    static void set_cues_always(BOOL always) {
        // SPI_SETKEYBOARDCUES takes the BOOL itself in the pointer argument, not its address,
        // hence the cast; the matching get call does write through a pointer. The last argument of
        // 0 means nothing is saved to the profile and no window is told of the change.
        const auto value = reinterpret_cast<PVOID>(static_cast<INT_PTR>(always));
        SystemParametersInfoW(SPI_SETKEYBOARDCUES, 0, value, 0);
    }
    BOOL cues_before_ = FALSE;

    // Built on first use and then shared by the windows a test opens. Once close_all_windows() has
    // run, owner_ points at a closed window, so a test that goes on must set it to null before
    // calling this again.
    Window* owner() {
        if (!owner_) {
            owner_ = new Window({.title = "Tool", .bg = BG, .pad = layout::margin(40, 40)});
            flat_btn(owner_, "Browse…", [] {});
            owner_->move_to({20, 20});
            owner_->show();
            ui_test::run_for(30);
        }
        return owner_;
    }
    CropEditor* open_editor() {
        // The callback only counts, so a test can tell confirming (1) from cancelling (0) after
        // the editor is gone.
        editor = new CropEditor(owner(), ui_test::photo_like(640, 480), [this](const Image&) { ++confirmed; });
        // The editor closes itself on Enter or Escape and leaves `editor` dangling; from then on
        // only this watch may be asked.
        editor_alive = editor->watch();
        editor->move_to({300, 40});
        ui_test::run_for(80);
        return editor;
    }
    ColourWindow* open_colour() {
        // The window starts with palette entry 5 chosen. Its swatch is the one named "blue", which
        // is why the Tab test expects the focus there and not on the first swatch.
        auto* w = new ColourWindow(owner(), icon_images::system_icon(os::StockIcon::folder), std::nullopt,
                                   icon_images::PALETTE[5].colour, false, [](const ColourWindow::Result&) {});
        w->move_to({300, 40});
        ui_test::run_for(80);
        return w;
    }
    template <class App>
    App* open_tool() {
        auto* app = new App(owner());
        app->move_to({60, 20});
        ui_test::run_for(60);
        return app;
    }

    // A window of the toolkit: an entry and two buttons, the second the default.
    void open_keys_window() {
        window = new Window({.title = "Keys", .bg = BG, .pad = layout::margin(20, 20)});
        toolkit::Entry::create(window, {.width_chars = 10});
        other = flat_btn(window, "Other", [this] { ++clicks["Other"]; });
        def = flat_btn(window, "Default", [this] { ++clicks["Default"]; }, {.accent = true});
        window->set_default_button(def);
        window->on_escape = [this] { ++clicks["Escape"]; };
        window->show();
        ui_test::run_for(60);
    }

    Window* window = nullptr;
    Button* other = nullptr;
    Button* def = nullptr;
    // Counts by button text, with "Escape" for on_escape. Tests compare the whole map, so a press
    // that should not have happened fails as well as one that is missing.
    std::map<std::string, int> clicks;
    Window* owner_ = nullptr;
    CropEditor* editor = nullptr;
    toolkit::Watch editor_alive;
    int confirmed = 0;
};

// One window and the stops expected in it. `open` gets the fixture, so that it can use the helpers
// and the shared owner.
struct WindowCase {
    const char* window;
    std::function<Window*(KeyboardTest&)> open;
    std::vector<std::string> tab_stops;  // from the first, in Tab order
};

// Whether `b` comes after `a` as a person reads the window: on a later line, or to the right on the
// same one.
bool seen_after(HWND a, HWND b) {
    RECT ra, rb;
    GetWindowRect(a, &ra);
    GetWindowRect(b, &rb);
    // Either condition is enough. If a spans 10 to 40 from top to bottom, b counts as a later line
    // from a top of 40 on, however far left it is; on the same line it must begin at or beyond a's
    // right edge.
    return rb.top >= ra.bottom || rb.left >= ra.right;
}

TEST_F(KeyboardTest, EachWindowOpensAtItsFirstControlAndTabFollowsWhatIsSeen) {
    const WindowCase cases[] = {
        {"home window (no administrator)",
         [](KeyboardTest&) -> Window* {
             sim::set_admin(false);
             return new app::HomePage();
         },
         {"  Open Drive Icon Tool  ", "  Open Folder Icon Tool  ", "  Show in Explorer's right-click menu",
          "Restart as Admin"}},
        {"drive tool", [](KeyboardTest& t) -> Window* { return t.open_tool<DriveIconApp>(); },
         {"← Back to Home", "entry", "Browse…", "Colour…", "  Edit / Crop icon  ", "drive list", "Refresh",
          "  ✅ APPLY ICON TO DRIVE  ", "  Remove Icon  ", "  Diagnostics  "}},
        {"folder tool", [](KeyboardTest& t) -> Window* { return t.open_tool<FolderIconApp>(); },
         {"← Back to Home", "entry", "Browse…", "Colour…", "  Edit / Crop icon  ", "entry", "Browse…",
          "  Hide icon files  (+H+S attributes)",
          "  Keep the icon inside the folder  (moves and syncs with it)",
          "  Use each folder's own picture  (folder.jpg, cover.jpg, …)", "  ✅ APPLY ICON TO FOLDER  ",
          "  Remove Icon  ",
          "  Diagnostics  ", "  Restart Explorer  "}},
        {"crop editor", [](KeyboardTest& t) -> Window* { return t.open_editor(); },
         {"Transparent", "slider", "Fit", "Use this icon", "Cancel"}},
        {"colour window", [](KeyboardTest& t) -> Window* { return t.open_colour(); },
         {"blue", "Other colour…", "Use this icon", "Cancel"}},
        {"progress log", [](KeyboardTest& t) -> Window* { return new StepLog(t.owner()); }, {"the window"}},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.window);
        Window* window = c.open(*this);
        ui_test::run_for(80);
        // Keys sent as real input go to the active window, so without this the rest would drive
        // some other one.
        ASSERT_EQ(GetActiveWindow(), window->hwnd());
        std::vector<std::string> seen{focused()};
        // Handles are kept beside the names because names repeat: the folder tool has two stops
        // called "entry" and two called "Browse…".
        std::vector<HWND> stops{GetFocus()};
        // With n stops this presses Tab n times: for the home window's 4 stops, 5 names are
        // recorded, the last being the first again. The progress log has one stop, so Tab stays on
        // the window itself.
        for (std::size_t i = 1; i < c.tab_stops.size() + 1; ++i) {
            press(VK_TAB);
            seen.push_back(focused());
            stops.push_back(GetFocus());
        }
        // Round to the first again, and Shift+Tab goes back.
        std::vector<std::string> expected = c.tab_stops;
        expected.push_back(c.tab_stops.front());
        EXPECT_EQ(seen, expected);
        // Stops short of the last pair, the step from the final control round to the first, which
        // rightly goes back up the window.
        for (std::size_t i = 1; i + 1 < stops.size(); ++i)
            EXPECT_TRUE(seen_after(stops[i - 1], stops[i])) << seen[i - 1] << " before " << seen[i];
        press(VK_TAB, VK_SHIFT);
        EXPECT_EQ(focused(), c.tab_stops.back());
        ui_test::close_all_windows();
        // The owner was closed with the rest, so owner() has to build a new one for the next case.
        owner_ = nullptr;
    }
}

// The dotted focus rectangle, 4 px inside the button: along its top edge the pixels alternate.
bool focus_ring_drawn(Button* b) {
    const Image shot = ui_test::render(b);
    const int inset = layout::Scale{b->dpi()}(4);
    int changes = 0;
    for (int x = inset; x + 1 < shot.width() - inset; ++x)
        changes += ui_test::pixel(shot, x, inset) != ui_test::pixel(shot, x + 1, inset);
    // A dotted line changes colour at almost every pixel, a plain edge at none. At 96 DPI a button
    // 200 wide has 191 neighbouring pairs to compare, and more than (200 - 8) / 3 = 64 changes
    // count as a ring.
    return changes > (shot.width() - 2 * inset) / 3;
}

// Null when the focus is on something other than a button, so callers assert it before they use
// it.
Button* focused_button() {
    return dynamic_cast<Button*>(Widget::from(GetFocus()));
}

TEST_F(KeyboardTest, TheFocusRingShowsOnlyOnceTheKeyboardIsUsedInTheWindow) {
    // Each case uses the mouse first, then one Tab. A click at 3, 3 hits bare window and leaves
    // the focus where it was; a click on Refresh moves it there without bringing out the ring.
    const struct {
        const char* window;
        const char* shot;
        std::function<Window*(KeyboardTest&)> open;
        std::function<void(Window*)> mouse;  // what the mouse does in it first
        WORD modifier;  // with Tab
        const char* focused_after_mouse;
        const char* focused_after_key;
    } cases[] = {
        {"home window", "home", [](KeyboardTest&) -> Window* { return new app::HomePage(); },
         [](Window* w) { ui_test::click_at(w, 3, 3); }, 0, "  Open Drive Icon Tool  ",
         "  Open Folder Icon Tool  "},
        {"drive tool, Refresh clicked", "drive_tool",
         [](KeyboardTest& t) -> Window* { return t.open_tool<DriveIconApp>(); },
         [](Window* w) { ui_test::click_middle(ui_test::button(w, "Refresh")); }, 0, "Refresh",
         "  ✅ APPLY ICON TO DRIVE  "},
        {"folder tool, back with Shift+Tab", "folder_tool",
         [](KeyboardTest& t) -> Window* { return t.open_tool<FolderIconApp>(); },
         [](Window* w) { ui_test::click_at(w, 3, 3); }, VK_SHIFT, "← Back to Home", "  Restart Explorer  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        Window* window = c.open(*this);
        ui_test::run_for(80);
        c.mouse(window);
        ui_test::run_for(80);
        ASSERT_EQ(focused(), c.focused_after_mouse);
        ASSERT_TRUE(focused_button());
        EXPECT_FALSE(focus_ring_drawn(focused_button()));
        EXPECT_TRUE(focused_button()->shows_default()) << "the frame that shows what Enter presses stays";
        ui_test::save_png(ui_test::capture(window), std::string("keyboard_mouse_no_ring_") + c.shot + ".png");
        press(VK_TAB, c.modifier);
        ASSERT_EQ(focused(), c.focused_after_key);
        ASSERT_TRUE(focused_button());
        EXPECT_TRUE(focus_ring_drawn(focused_button()));
        ui_test::save_png(ui_test::capture(window), std::string("keyboard_tab_ring_") + c.shot + ".png");
        ui_test::close_all_windows();
        owner_ = nullptr;
    }
}

TEST_F(KeyboardTest, WithWindowsSetToShowFocusCuesTheRingShowsFromTheStart) {
    set_cues_always(true);
    auto* app = open_tool<DriveIconApp>();
    ASSERT_EQ(focused(), "← Back to Home");
    EXPECT_TRUE(focus_ring_drawn(focused_button()));
    // Turned off, the window has not seen the keyboard yet: gone again.
    set_cues_always(false);
    // Changing the setting told no window about it, so the message is sent by hand to make this
    // one look at the setting again.
    SendMessageW(app->hwnd(), WM_SETTINGCHANGE, SPI_SETKEYBOARDCUES, 0);
    ui_test::run_for(40);
    EXPECT_FALSE(focus_ring_drawn(focused_button()));
}

TEST_F(KeyboardTest, EnterPressesTheFocusedButtonOrElseTheDefaultAndSpaceTheFocusedOne) {
    open_keys_window();
    struct Case {
        const char* focus;  // "entry" or a button's text
        WORD key;
        bool default_enabled;
        std::map<std::string, int> clicks;
        bool default_framed;  // the default shows that Enter presses it
    } cases[] = {
        {"entry", VK_RETURN, true, {{"Default", 1}}, true},
        {"Other", VK_RETURN, true, {{"Other", 1}}, false},
        {"Other", VK_SPACE, true, {{"Other", 1}}, false},
        {"Default", VK_SPACE, true, {{"Default", 1}}, true},
        {"entry", VK_SPACE, true, {}, true},
        {"entry", VK_ESCAPE, true, {{"Escape", 1}}, true},
        {"Other", VK_ESCAPE, true, {{"Escape", 1}}, false},
        {"entry", VK_RETURN, false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.focus) + " key " + std::to_string(c.key));
        clicks.clear();
        def->set_enabled(c.default_enabled);
        const std::string target = c.focus;
        // Tabs on until the wanted control has the focus. With three stops two presses are enough;
        // the limit makes a control that is never reached fail at the assertion below instead of
        // looping for ever.
        for (int i = 0; i < 4 && focused() != target; ++i) press(VK_TAB);
        ASSERT_EQ(focused(), target);
        EXPECT_EQ(def->shows_default(), c.default_framed);
        // The frame follows what Enter would press: a focused button takes it over from the
        // default, and it goes back when the entry has the focus.
        EXPECT_EQ(other->shows_default(), target == "Other");
        press(c.key);
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(focused(), target);
    }
}

TEST_F(KeyboardTest, ADisabledButtonGivesTheFocusToTheNextControl) {
    open_keys_window();
    other->focus();
    ui_test::run_for(20);
    other->set_enabled(false);
    // Checked without running the event loop in between, so the focus must have moved by the time
    // set_enabled() returns.
    EXPECT_EQ(focused(), "Default");
    press(VK_SPACE);
    EXPECT_EQ(clicks["Default"], 1);
}

TEST_F(KeyboardTest, TheCropEditorConfirmsWithEnterAndCancelsWithEscape) {
    struct Case {
        const char* name;
        std::vector<WORD> keys;
        int confirmed;
    } cases[] = {
        {"Enter at once: Use this icon", {VK_RETURN}, 1},
        {"Escape", {VK_ESCAPE}, 0},
        {"Enter on Cancel", {VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_RETURN}, 0},
        {"Space on Use this icon", {VK_TAB, VK_TAB, VK_TAB, VK_SPACE}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        confirmed = 0;
        open_editor();
        EXPECT_TRUE(ui_test::button(editor, "Use this icon")->shows_default());
        for (WORD key : c.keys) press(key);
        ASSERT_TRUE(ui_test::run_until([&] { return !editor_alive.alive(); }));
        EXPECT_EQ(confirmed, c.confirmed);
        // The tool window takes the keys again.
        EXPECT_EQ(GetActiveWindow(), owner()->hwnd());
        EXPECT_EQ(focused(), "Browse…");
    }
}

TEST_F(KeyboardTest, ArrowsChooseInTheBackgroundGroupAndTabEntersItAtTheChosenOne) {
    open_editor();
    ASSERT_EQ(focused(), "Transparent");
    const struct {
        WORD key;
        const char* value;
        // The choices run transparent, white, black, circle. Down and Right go forward, Up and
        // Left back, and both ends wrap: Down from circle gives transparent, and Up from there
        // gives circle again.
        const char* label;
    } steps[] = {{VK_DOWN, "white", "White"},        {VK_RIGHT, "black", "Black"},
                 {VK_DOWN, "circle", "Circle crop"}, {VK_DOWN, "transparent", "Transparent"},
                 {VK_UP, "circle", "Circle crop"},   {VK_LEFT, "black", "Black"}};
    for (const auto& step : steps) {
        press(step.key);
        EXPECT_EQ(editor->_bg.get(), step.value);
        // The choice is held twice, in the window's variable and in the model; an arrow key has to
        // change both.
        EXPECT_EQ(editor->model._bg, step.value);
        EXPECT_EQ(focused(), step.label);
    }
    press(VK_TAB);
    EXPECT_EQ(focused(), "slider");
    // The group is a single Tab stop. Coming back lands on "Black", the choice the arrows left,
    // not on the first one.
    press(VK_TAB, VK_SHIFT);
    EXPECT_EQ(focused(), "Black");
}

TEST_F(KeyboardTest, TheZoomSliderShowsItsFocusAndMovesWithTheKeys) {
    open_editor();
    Slider* slider = editor->zsl;
    const int start = slider->value();
    // The thumb's ring in the text colour: there with the focus only.
    const auto ring_shown = [&] {
        const Image shot = ui_test::render(slider);
        // The text colour must occur exactly: a distance of 0 means that some pixel has it.
        return ui_test::nearest(shot, Color(TEXT)) == 0;
    };
    EXPECT_FALSE(ring_shown());
    press(VK_TAB);
    ASSERT_EQ(focused(), "slider");
    EXPECT_TRUE(ring_shown());
    ui_test::save_png(ui_test::capture(editor), "keyboard_slider_focused.png");

    // Each value follows from the one before. Page Up goes from start + 1 to start + 50, a step of
    // 49, which is a tenth of the range 10 to 500. Down at 10 stays at 10, since the slider stops
    // at its ends.
    const struct {
        WORD key;
        int value;
    } steps[] = {{VK_RIGHT, start + 1}, {VK_UP, start + 2},      {VK_LEFT, start + 1}, {VK_PRIOR, start + 50},
                 {VK_NEXT, start + 1},  {VK_HOME, 10},           {VK_DOWN, 10},        {VK_END, 500}};
    for (const auto& step : steps) {
        press(step.key);
        EXPECT_EQ(slider->value(), step.value);
        EXPECT_EQ(editor->zlb->text(), std::to_string(step.value) + "%");
    }
    press(VK_TAB);
    EXPECT_FALSE(ring_shown());
}

TEST_F(KeyboardTest, EnterAppliesOnlyOnceTheToolWindowHasItsIcon) {
    auto* app = open_tool<FolderIconApp>();
    ui_test::BoxWatcher watcher;
    press(VK_TAB);  // the picture's entry
    ASSERT_EQ(focused(), "entry");
    EXPECT_FALSE(app->apply_btn->shows_default());
    press(VK_RETURN);
    EXPECT_EQ(watcher.boxes().size(), 0u) << "nothing said before there is an icon";
    EXPECT_TRUE(IsWindow(app->hwnd()));

    // Hands the tool a finished picture directly, without going through the crop editor.
    app->_edit_done(Image(256, 256, {40, 120, 200, 255}));
    ui_test::run_for(40);
    EXPECT_TRUE(app->apply_btn->shows_default());
    ui_test::save_png(ui_test::capture(app), "keyboard_apply_default.png");
    press(VK_RETURN);
    // The box shows that Enter reached Apply: no folder has been chosen, so Apply stops at its
    // first question.
    ASSERT_TRUE(ui_test::run_until([&] { return watcher.answered() == 1; }));
    EXPECT_EQ(watcher.boxes()[0].title, "No Folder");  // Apply's own check of the folder
    ui_test::run_for(40);
    EXPECT_EQ(focused(), "entry");
}

TEST_F(KeyboardTest, AfterACancelledDialogTheFocusIsBackOnItsBrowseButton) {
    struct Case {
        const char* window;
        std::function<Window*(KeyboardTest&)> open;
        // Counted along the Tab order checked above: Browse… is stop 2 in the drive tool, and the
        // folder's own Browse… is stop 6 in the folder tool, after the picture's at 2.
        int tabs;  // from the first control to the Browse button
        const char* dialog;
    } cases[] = {
        {"drive tool, picture", [](KeyboardTest& t) -> Window* { return t.open_tool<DriveIconApp>(); }, 2,
         "Select image"},
        {"folder tool, folder", [](KeyboardTest& t) -> Window* { return t.open_tool<FolderIconApp>(); }, 6,
         "Select folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        Window* window = c.open(*this);
        for (int i = 0; i < c.tabs; ++i) press(VK_TAB);
        ASSERT_EQ(focused(), "Browse…");
        // The handle is kept because the name would not do: in the folder tool the other Browse…
        // button has the same text.
        HWND browse = GetFocus();
        ui_test::UserScript user;
        bool seen = false;
        user.then("the dialog", [&] { return ui_test::find_dialog(c.dialog) != nullptr; },
                  [&] {
                      seen = true;
                      ui_test::press_key(VK_ESCAPE);
                  });
        // Sent without press(), so that the event loop first runs inside user.run(), where the
        // script is ready to find the dialog and cancel it.
        ui_test::press_key(VK_RETURN);
        EXPECT_TRUE(user.run(15000)) << user.waiting_for();
        ASSERT_TRUE(ui_test::run_until([&] { return seen && !ui_test::find_dialog(c.dialog); }));
        ui_test::run_for(100);
        EXPECT_EQ(GetActiveWindow(), window->hwnd());
        EXPECT_EQ(GetFocus(), browse);
        // Only the tool window goes; the owner stays and serves the next case.
        window->destroy();
        ui_test::run_for(30);
    }
}

TEST_F(KeyboardTest, EscapeClosesTheProgressLogOnlyOnceItsJobIsDone) {
    auto* log = new StepLog(owner());
    // After the second Escape `log` may no longer be used, so the end is read from this watch.
    const toolkit::Watch alive = log->watch();
    ui_test::run_for(60);
    press(VK_ESCAPE);
    EXPECT_TRUE(alive.alive()) << "the job still runs";
    // Marks the job as finished; from here on the same key that was ignored above closes the
    // window.
    log->done();
    press(VK_ESCAPE);
    EXPECT_TRUE(ui_test::run_until([&] { return !alive.alive(); }));
}

}  // namespace
