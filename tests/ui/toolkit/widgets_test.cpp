// The rest of the toolkit's widgets, as the program's windows use them: the variables
// behind entries and check buttons, the slider's deferred report, the drop-down list, canvas items,
// the input grab and tasks posted from another thread.
#include <gtest/gtest.h>

#include <thread>

#include "toolkit/canvas.h"
#include "toolkit/check.h"
#include "toolkit/dialogs.h"
#include "toolkit/dropdown.h"
#include "toolkit/entry.h"
#include "toolkit/event_loop.h"
#include "toolkit/label.h"
#include "toolkit/slider.h"
#include "ui_test_support.h"

namespace {

using namespace toolkit;
using namespace toolkit::layout;

class WidgetsTest : public testing::Test {
protected:
    void SetUp() override { window = new Window({.title = "widgets", .pad = margin(16, 14)}); }
    void TearDown() override { ui_test::close_all_windows(); }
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
    StringVar bg("transparent");
    RadioButton* white = RadioButton::create(window, {.text = "White", .variable = bg, .value = "white"});
    show();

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

TEST_F(WidgetsTest, ADisabledButtonIgnoresClicksAndFadesKeepingItsTextReadable) {
    // A coloured button with dark text on a dark window: faded, the text must not vanish.
    const Color window_bg("#1e1e2e"), face("#89b4fa"), text("#1e1e2e");
    Frame* dark = Frame::create(window, {.bg = window_bg, .pad = margin(10, 10)});
    int clicks = 0;
    Button* button = Button::create(dark, {.text = "  APPLY  ",
                                           .look = {.bg = face, .fg = text, .active_bg = face, .active_fg = text},
                                           .on_click = [&] { ++clicks; }});
    show();
    button->set_enabled(false);
    button->click();
    ui_test::click(button);
    ui_test::run_for(100);
    EXPECT_EQ(clicks, 0);
    const icon_images::Image faded = ui_test::render(button);
    const Color faded_face = ui_test::pixel(faded, 1, 1);
    const auto distance = [](Color a, Color b) {
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    };
    EXPECT_LT(distance(faded_face, window_bg), distance(faded_face, face));
    // The letters stand out from the faded face.
    int brightest = 0;
    for (int y = 0; y < faded.height(); ++y)
        for (int x = 0; x < faded.width(); ++x)
            brightest = std::max(brightest, distance(ui_test::pixel(faded, x, y), faded_face));
    EXPECT_GT(brightest, 150);

    button->set_enabled(true);
    EXPECT_EQ(ui_test::pixel(ui_test::render(button), 1, 1), face);
    ui_test::click(button);
    ASSERT_TRUE(ui_test::run_until([&] { return clicks == 1; }));
}

TEST_F(WidgetsTest, SliderReportsEachChangeOnceAfterTheHandlerThatMadeIt) {
    Slider* slider = Slider::create(window, {.from = 10, .to = 500, .value = 100, .length = 200});
    std::vector<int> reports;
    slider->on_change = [&](int p) { reports.push_back(p); };
    show();
    // The position it was built with, once.
    EXPECT_EQ(reports, std::vector<int>{100});

    // Set twice within one handler: one report, of the final, clamped position.
    post([&] {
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
    other->set(100);
    ui_test::run_for(50);
    EXPECT_EQ(other_reports, std::vector<int>{100});

    // A press on the trough moves it there: reported once the press is handled.
    window->relayout();
    const RECT trough{0, 0, slider->rect().width, slider->rect().height};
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
    EXPECT_EQ(canvas->rect().width, 98);

    icon_images::Image shot = ui_test::render(canvas);
    EXPECT_EQ(ui_test::pixel(shot, 0, 0), Color(overlay));      // the ring
    EXPECT_EQ(ui_test::pixel(shot, 1, 1), Color(255, 0, 0));    // the image's corner at (0, 0)
    EXPECT_EQ(ui_test::pixel(shot, 20, 10), Color(255, 0, 0));  // and its last pixel
    EXPECT_EQ(ui_test::pixel(shot, 22, 12), Color(surface));
    EXPECT_LT(ui_test::nearest(shot, subtext), 40);

    canvas->clear();
    EXPECT_TRUE(canvas->items().empty());
    EXPECT_EQ(ui_test::pixel(ui_test::render(canvas), 1, 1), Color(surface));
}

TEST_F(WidgetsTest, GrabTakesTheOtherWindowsInputUntilReleased) {
    show();
    auto* editor = new Window({.title = "editor", .owner = window});
    editor->show();
    {
        Grab grab(editor->hwnd());
        EXPECT_FALSE(IsWindowEnabled(window->hwnd()));
        EXPECT_TRUE(IsWindowEnabled(editor->hwnd()));
    }
    EXPECT_TRUE(IsWindowEnabled(window->hwnd()));
}

TEST_F(WidgetsTest, FileAndFolderChoosersShowTheirTitleAndFiltersAndCancelGivesNothing) {
    show();
    std::vector<std::string> filters;
    ui_test::BoxWatcher watcher(IDCANCEL, [&](const ui_test::Box& box) {
        // The file dialog's "files of type" list.
        if (HWND types = GetDlgItem(box.hwnd, 0x470)) {
            const int n = static_cast<int>(SendMessageW(types, CB_GETCOUNT, 0, 0));
            for (int i = 0; i < n; ++i) {
                wchar_t text[256] = {};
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
    ASSERT_EQ(watcher.boxes().size(), 2u);
    EXPECT_EQ(watcher.boxes()[0].title, "Select image");
    EXPECT_EQ(watcher.boxes()[1].title, "Select folder");
    EXPECT_EQ(filters, (std::vector<std::string>{"Image files", "All files"}));
}

// Windows refuses the next windows made on this thread (a CBT hook says no), as it does on a desktop
// that cannot show them.
class RefuseWindows {
public:
    RefuseWindows() { hook_ = SetWindowsHookExW(WH_CBT, refuse, nullptr, GetCurrentThreadId()); }
    ~RefuseWindows() { UnhookWindowsHookEx(hook_); }

private:
    static LRESULT CALLBACK refuse(int code, WPARAM wp, LPARAM lp) {
        return code == HCBT_CREATEWND ? 1 : CallNextHookEx(nullptr, code, wp, lp);
    }
    HHOOK hook_;
};

TEST_F(WidgetsTest, AWindowOrControlWindowsRefusesIsAFailureWithNothingLeftBehind) {
    show();
    const std::size_t children = window->children().size();
    {
        RefuseWindows refuse;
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
            post([&order, &threads, i] {
                order.push_back(i);
                threads.push_back(GetCurrentThreadId());
            });
        }
    });
    worker.join();
    ASSERT_TRUE(ui_test::run_until([&] { return order.size() == 50; }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    for (DWORD t : threads) EXPECT_EQ(t, GetCurrentThreadId());
}

}  // namespace
