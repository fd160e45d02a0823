// The crop editor as a user meets it: opened on pictures of many sizes, driven by real pointer,
// wheel and key input, its canvas read back pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>

#include "icon_images/thumbnail.h"
#include "toolkit/check.h"
#include "toolkit/dpi.h"
#include "ui/crop_editor.h"
#include "ui/flat_btn.h"
#include "ui_test_support.h"

namespace {

using namespace ui;
using namespace toolkit::layout;
using icon_images::Image;
using icon_images::Rgba;

constexpr Rgba RED{220, 30, 40, 255};
constexpr int RING = 2;  // the editor canvas's ring: canvas (0, 0) is client (2, 2)

class CropEditorTest : public testing::Test {
protected:
    void SetUp() override {
        owner = new Window({.title = "Tool", .bg = BG, .pad = margin(40, 40)});
        owner_button = flat_btn(owner, "Browse…", [this] { ++owner_clicks; });
        owner->move_to({40, 40});
        owner->show();
        ui_test::run_for(30);
    }
    void TearDown() override {
        ui_test::close_all_windows();
        toolkit::set_dpi_override(0);
    }

    // Opens the editor and lets the slider's opening report run.
    CropEditor* open(const Image& picture) {
        editor = new CropEditor(owner, picture, [this](Image result) {
            results.push_back(std::move(result));
            editor_open_in_callback = alive.alive();
        });
        alive = editor->watch();
        editor->move_to({500, 60});
        ui_test::run_for(60);
        return editor;
    }
    bool editor_open() const { return alive.alive(); }

    // The editor canvas as it is drawn, in canvas coordinates.
    Image canvas_pixels() { return ui_test::render(editor->cv); }
    toolkit::Color at(const Image& shot, int x, int y) { return ui_test::pixel(shot, x + RING, y + RING); }

    // Whether the canvas shows the picture's colour exactly over the rectangle, and the checkerboard
    // (the transparent background) everywhere else.
    void expect_picture_at(const Image& shot, Rect r) {
        int wrong_inside = 0, wrong_outside = 0;
        for (int y = 0; y < 320; ++y) {
            for (int x = 0; x < 320; ++x) {
                const toolkit::Color c = at(shot, x, y);
                const bool inside = x >= r.x && x < r.right() && y >= r.y && y < r.bottom();
                const bool checker = c == toolkit::Color(200, 200, 200) || c == toolkit::Color(160, 160, 160);
                if (inside && c != toolkit::Color(RED.r, RED.g, RED.b)) ++wrong_inside;
                if (!inside && !checker) ++wrong_outside;
            }
        }
        EXPECT_EQ(wrong_inside, 0) << "picture pixels other than the picture's colour";
        EXPECT_EQ(wrong_outside, 0) << "background pixels other than the checkerboard";
    }

    Window* owner = nullptr;
    toolkit::Button* owner_button = nullptr;
    int owner_clicks = 0;
    CropEditor* editor = nullptr;
    toolkit::Watch alive;
    std::vector<Image> results;
    bool editor_open_in_callback = false;
};

struct Opening {
    int w, h;
    int slider;
    double zoom;
    const char* label;
    Rect picture;  // where the picture shows on the canvas
};

TEST_F(CropEditorTest, OpensFittedAtAWholePercentOnTheCanvas) {
    const std::vector<Opening> cases{
        {320, 320, 100, 1.0, "100%", {0, 0, 320, 320}},
        {640, 480, 50, 0.5, "50%", {0, 40, 320, 240}},
        {300, 300, 106, 1.06, "106%", {0, 0, 318, 318}},
        // The fit zoom 1.003 is cut to 1.0 by the slider's opening report, although it stays at 100.
        {319, 319, 100, 1.0, "100%", {0, 0, 319, 319}},
        {16, 16, 500, 5.0, "500%", {120, 120, 80, 80}},
        // Too large to show whole at 10 %: the slider begins at the fit, which stays exact, and
        // the label shows it to a tenth of a percent.
        {6400, 4800, 5, 0.05, "5.0%", {0, 40, 320, 240}},
        {4032, 3024, 7, 320.0 / 4032, "7.9%", {0, 40, 320, 240}},
        {12000, 8000, 2, 320.0 / 12000, "2.7%", {0, 53, 320, 213}},
    };
    for (const Opening& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        open(Image(c.w, c.h, RED));
        EXPECT_EQ(editor->zsl->value(), c.slider);
        EXPECT_DOUBLE_EQ(editor->model._zoom, c.zoom);
        EXPECT_EQ(editor->zlb->text(), c.label);
        expect_picture_at(canvas_pixels(), c.picture);
        if (c.w == 6400) {
            EXPECT_DOUBLE_EQ(editor->model._off.x, 0);
            EXPECT_DOUBLE_EQ(editor->model._off.y, -800);
        }
        if (c.w == 12000) {
            const std::string path = ui_test::save_png(ui_test::capture(editor), "crop_editor_12000x8000.png");
            std::printf("screenshot: %s\n", path.c_str());
        }
        editor->destroy();
        ui_test::run_for(20);
    }
}

struct FitCase {
    int w, h;
    double fit_zoom;
    Rect fitted;
    int wheel;          // a wheel step after the Fit, then
    double zoom_after;  // the zoom it gives
};

TEST_F(CropEditorTest, FitLeavingTheSliderWhereItStandsKeepsTheExactFitZoom) {
    const std::vector<FitCase> cases{
        {300, 300, 320.0 / 300, {0, 0, 320, 320}, 0, 0},
        // Whole at its fit, and a wheel step from there multiplies it, rather than jumping to 10 %.
        {6400, 4800, 0.05, {0, 40, 320, 240}, 120, 0.055},
        {16, 16, 20, {0, 0, 320, 320}, -120, 5.0},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        open(Image(c.w, c.h, RED));
        const int slider = editor->zsl->value();
        const std::string label = editor->zlb->text();
        int reports = 0;
        editor->zsl->on_change = [&, inner = editor->zsl->on_change](int p) {
            ++reports;
            inner(p);
        };
        ui_test::click_middle(ui_test::all_of<toolkit::Button>(editor).front());  // "Fit"
        ui_test::run_for(150);
        EXPECT_EQ(reports, 0);
        EXPECT_EQ(editor->zsl->value(), slider);
        EXPECT_EQ(editor->zlb->text(), label);
        EXPECT_DOUBLE_EQ(editor->model._zoom, c.fit_zoom);
        expect_picture_at(canvas_pixels(), c.fitted);
        if (c.wheel) {
            ui_test::turn_wheel(editor->cv, 160, 160, c.wheel);
            ui_test::run_for(150);
            EXPECT_DOUBLE_EQ(editor->model._zoom, c.zoom_after);
        }
        editor->destroy();
        ui_test::run_for(20);
    }
}

TEST_F(CropEditorTest, WheelStepsOverTheCanvasMoveSliderAndLabelTogether) {
    const std::vector<int> up{110, 121, 133, 146, 160, 176, 193, 212, 233, 256,
                              281, 309, 339, 372, 409, 449, 493, 500, 500};
    const std::vector<int> down{90, 81, 72, 64, 57, 51, 45, 40, 36, 32,
                                28, 25, 22, 19, 17, 15, 13, 11, 10, 10};
    for (const auto& [delta, expected] : {std::pair{120, up}, std::pair{-120, down}}) {
        open(Image(320, 320, RED));
        ui_test::move_pointer(editor->cv, 100, 100);
        std::vector<int> seen;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const int before = editor->zsl->value();
            ui_test::turn_wheel(editor->cv, 100, 100, delta);
            // Each step arrives after the previous step's report has set the zoom.
            ui_test::run_until(
                [&] {
                    return editor->zsl->value() != before &&
                           editor->model._zoom == editor->zsl->value() / 100.0;
                },
                expected[i] == before ? 150 : 2000);
            seen.push_back(editor->zsl->value());
            EXPECT_EQ(editor->zlb->text(), std::to_string(seen.back()) + "%");
        }
        EXPECT_EQ(seen, expected);
        editor->destroy();
        ui_test::run_for(20);
    }
}

struct Notch {
    int delta;
    int slider;
    const char* label;
    double zoom;
};

// A picture too large to show whole at 10 %, opened, wheeled from its fit and back, Fit pressed
// wherever the wheel left it, and the slider pressed at its left end.
TEST_F(CropEditorTest, ALargePictureZoomsFromItsWholeViewAndBack) {
    struct Case {
        int w, h;
        double fit;
        const char* fit_label;
        Rect whole;
        std::vector<Notch> notches;
    };
    const double fit4032 = 320.0 / 4032, fit12000 = 320.0 / 12000;
    const std::vector<Case> cases{
        {4032, 3024, fit4032, "7.9%", {0, 40, 320, 240},
         {{120, 8, "8.0%", 0.08},
          {120, 8, "8.8%", 0.088},  // within 8 %: the slider stays, the zoom is as the wheel made it
          {120, 9, "9.0%", 0.09},
          {120, 9, "9.9%", 0.099},
          {120, 10, "10%", 0.1},
          {-120, 9, "9.0%", 0.09},
          {-120, 8, "8.0%", 0.08},
          {-120, 7, "7.9%", fit4032},  // out no further than the whole picture
          {-120, 7, "7.9%", fit4032},
          {120, 8, "8.0%", 0.08}}},
        {12000, 8000, fit12000, "2.7%", {0, 53, 320, 213},
         {{120, 2, "2.9%", fit12000 * 1.1},
          {-120, 2, "2.7%", fit12000},
          {120, 2, "2.9%", fit12000 * 1.1},
          {120, 3, "3.0%", 0.03},
          {120, 3, "3.3%", 0.033},
          {-120, 2, "2.7%", fit12000},
          {120, 2, "2.9%", fit12000 * 1.1}}},  // so that Fit leaves the slider where it stands
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        open(Image(c.w, c.h, RED));
        ui_test::move_pointer(editor->cv, 160, 160);
        for (std::size_t i = 0; i < c.notches.size(); ++i) {
            const Notch& n = c.notches[i];
            SCOPED_TRACE("notch " + std::to_string(i + 1));
            ui_test::turn_wheel(editor->cv, 160, 160, n.delta);
            ui_test::run_until([&] { return std::abs(editor->model._zoom - n.zoom) < 1e-12; }, 3000);
            ui_test::run_for(100);  // a report the step may have left
            EXPECT_EQ(editor->zsl->value(), n.slider);
            EXPECT_EQ(editor->zlb->text(), n.label);
            EXPECT_DOUBLE_EQ(editor->model._zoom, n.zoom);
        }
        // Fit from where the wheel left it, and again: the whole picture and its true zoom each time,
        // whether or not the slider moved.
        for (int press = 1; press <= 2; ++press) {
            ui_test::click_middle(ui_test::all_of<toolkit::Button>(editor).front());  // "Fit"
            ui_test::run_for(150);
            EXPECT_EQ(editor->model._zoom, c.fit) << "Fit " << press;
            EXPECT_EQ(editor->zlb->text(), c.fit_label) << "Fit " << press;
            expect_picture_at(canvas_pixels(), c.whole);
        }
        // Zoomed in with the wheel, then the slider pressed at its left end: the whole picture again.
        for (int i = 0; i < 10; ++i) {
            const double before = editor->model._zoom;
            ui_test::turn_wheel(editor->cv, 160, 160, 120);
            ui_test::run_until([&] { return editor->model._zoom != before; }, 3000);
        }
        ui_test::run_for(100);
        ASSERT_GT(editor->model._zoom, c.fit * 1.5);
        const Rect r = editor->zsl->rect();
        ui_test::click_at(editor->zsl, 1, r.height / 2);
        ui_test::run_until([&] { return editor->model._zoom == c.fit; }, 3000);
        EXPECT_EQ(editor->zsl->value(), int(c.fit * 100));
        EXPECT_EQ(editor->zlb->text(), c.fit_label);
        expect_picture_at(canvas_pixels(), c.whole);
        editor->destroy();
        ui_test::run_for(20);
    }
}

TEST_F(CropEditorTest, SliderDraggedAndStepsZoomAboutTheViewCentre) {
    open(Image(640, 480, RED));
    const double cx = editor->model._off.x + 160 / editor->model._zoom;
    const double cy = editor->model._off.y + 160 / editor->model._zoom;
    toolkit::Slider* slider = editor->zsl;
    const Rect r = slider->rect();
    // Drag the thumb from its place (at 50) most of the way, then step with the arrow keys to 250.
    const int travel = r.width - 30;
    const int thumb_middle = travel * (50 - 10) / 490 + 15;
    ui_test::move_pointer(slider, thumb_middle, r.height / 2);
    ui_test::press_at(slider, thumb_middle, r.height / 2);
    const int target = thumb_middle + travel * 200 / 490;
    for (int step = 1; step <= 5; ++step)
        ui_test::move_pointer(slider, thumb_middle + (target - thumb_middle) * step / 5, r.height / 2);
    ui_test::release_at(slider, target, r.height / 2);
    ASSERT_TRUE(ui_test::run_until([&] { return std::abs(slider->value() - 250) <= 3; }));
    while (slider->value() != 250) {
        const int before = slider->value();
        ui_test::press_key(slider->value() < 250 ? VK_RIGHT : VK_LEFT);
        ASSERT_TRUE(ui_test::run_until([&] { return slider->value() != before; }));
    }
    ASSERT_TRUE(ui_test::run_until([&] { return editor->zlb->text() == "250%"; }));
    EXPECT_DOUBLE_EQ(editor->model._zoom, 2.5);
    EXPECT_NEAR(editor->model._off.x + 160 / 2.5, cx, 1e-9);
    EXPECT_NEAR(editor->model._off.y + 160 / 2.5, cy, 1e-9);
}

TEST_F(CropEditorTest, DraggingPansByThePointersPathAndDrawsOnlyTheLatestMotion) {
    open(ui_test::photo_like(640, 480));
    const auto start = editor->model._off;
    const Image before = canvas_pixels();
    // A press alone draws nothing new.
    ui_test::move_pointer(editor->cv, 100 + RING, 100 + RING);
    ui_test::press_at(editor->cv, 100 + RING, 100 + RING);
    ui_test::run_for(60);
    EXPECT_EQ(canvas_pixels(), before);
    // Each motion a moment after the last, as a hand moves.
    for (int step = 1; step <= 4; ++step) {
        ui_test::move_pointer(editor->cv, 100 + RING + 10 * step, 100 + RING - 2 * step);
        ui_test::run_until([&] { return editor->model._off.x == start.x - 20 * step; }, 1000);
    }
    ui_test::release_at(editor->cv, 140 + RING, 92 + RING);
    ui_test::run_for(60);
    // The picture followed the pointer: 40 right and 8 up at zoom 0.5 moves the view 80 left, 16 down.
    EXPECT_DOUBLE_EQ(editor->model._off.x, start.x - 80);
    EXPECT_DOUBLE_EQ(editor->model._off.y, start.y + 16);
    EXPECT_NE(canvas_pixels(), before);

    // Motions that queued up while the editor was busy are drawn once, at the latest position.
    int drawn = 0;
    editor->cv->on_drag = [&, inner = editor->cv->on_drag](int x, int y) {
        ++drawn;
        inner(x, y);
    };
    const HWND cv = editor->cv->hwnd();
    PostMessageW(cv, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50 + RING, 50 + RING));
    for (int i = 1; i <= 10; ++i)
        PostMessageW(cv, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(50 + RING + i, 50 + RING));
    PostMessageW(cv, WM_LBUTTONUP, 0, MAKELPARAM(60 + RING, 50 + RING));
    ui_test::run_for(100);
    EXPECT_EQ(drawn, 1);
    EXPECT_DOUBLE_EQ(editor->model._off.x, start.x - 80 - 20);
}

TEST_F(CropEditorTest, BackgroundChangesOnlyTheRender) {
    open(Image(640, 480, RED));
    const auto off = editor->model._off;
    const double zoom = editor->model._zoom;
    auto radios = ui_test::all_of<toolkit::RadioButton>(editor);
    ASSERT_EQ(radios.size(), 4u);
    std::vector<std::string> texts;
    for (auto* r : radios) texts.push_back(r->text());
    EXPECT_EQ(texts, (std::vector<std::string>{"Transparent", "White", "Black", "Circle crop"}));
    EXPECT_TRUE(radios[0]->selected());

    ui_test::click_middle(radios[3]);
    ASSERT_TRUE(ui_test::run_until([&] { return editor->model._bg == "circle"; }));
    ui_test::run_for(50);
    Image shot = canvas_pixels();
    // Outside the circle the checkerboard shows, also where the picture was; inside it the picture.
    EXPECT_EQ(at(shot, 20, 60), toolkit::Color(160, 160, 160));
    EXPECT_EQ(at(shot, 300, 270), toolkit::Color(200, 200, 200));
    EXPECT_EQ(at(shot, 160, 160), toolkit::Color(RED.r, RED.g, RED.b));
    EXPECT_EQ(at(shot, 5, 160), toolkit::Color(RED.r, RED.g, RED.b));
    ui_test::click_middle(radios[1]);
    ASSERT_TRUE(ui_test::run_until([&] { return editor->model._bg == "white"; }));
    ui_test::run_for(50);
    EXPECT_EQ(at(canvas_pixels(), 10, 10), toolkit::Color(255, 255, 255));
    ui_test::click_middle(radios[0]);
    ASSERT_TRUE(ui_test::run_until([&] { return editor->model._bg == "transparent"; }));
    ui_test::run_for(50);
    expect_picture_at(canvas_pixels(), {0, 40, 320, 240});
    EXPECT_EQ(editor->model._zoom, zoom);
    EXPECT_EQ(editor->model._off.x, off.x);
    EXPECT_EQ(editor->model._off.y, off.y);
}

TEST_F(CropEditorTest, OnlyUseThisIconCallsBackOnceWithThe256Result) {
    auto button = [&](const std::string& text) { return ui_test::button(editor, text); };
    // Cancel.
    open(Image(640, 480, RED));
    ui_test::click_middle(button("Cancel"));
    ASSERT_TRUE(ui_test::run_until([&] { return !editor_open(); }));
    // The close box, from the keyboard as a user closes a window.
    open(Image(640, 480, RED));
    SetForegroundWindow(editor->hwnd());
    ui_test::run_for(30);
    ui_test::press_key(VK_F4, VK_MENU);
    ASSERT_TRUE(ui_test::run_until([&] { return !editor_open(); }));
    EXPECT_TRUE(results.empty());

    open(Image(640, 480, RED));
    ui_test::click_middle(button("Use this icon"));
    ASSERT_TRUE(ui_test::run_until([&] { return !editor_open(); }));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(editor_open_in_callback) << "closed only after the callback returned";
    EXPECT_EQ(results[0].width(), 256);
    EXPECT_EQ(results[0].height(), 256);
    // The bands are transparent in the result, the picture opaque.
    EXPECT_EQ(results[0].at(128, 10).a, 0);
    EXPECT_EQ(results[0].at(128, 128).a, 255);
}

TEST_F(CropEditorTest, OtherWindowsTakeNoInputWhileItIsOpen) {
    ui_test::click_middle(owner_button);
    ASSERT_TRUE(ui_test::run_until([&] { return owner_clicks == 1; }));
    open(Image(320, 320, RED));
    ui_test::click_middle(owner_button);
    ui_test::press_key(VK_SPACE);
    ui_test::run_for(150);
    EXPECT_EQ(owner_clicks, 1);
    EXPECT_FALSE(IsWindowEnabled(owner->hwnd()));
    editor->_fit();                                                          // still at work itself
    ui_test::click_middle(ui_test::all_of<toolkit::Button>(editor).back());  // "Cancel"
    ASSERT_TRUE(ui_test::run_until([&] { return !editor_open(); }));
    EXPECT_TRUE(IsWindowEnabled(owner->hwnd()));
    ui_test::click_middle(owner_button);
    ASSERT_TRUE(ui_test::run_until([&] { return owner_clicks == 2; }));
}

TEST_F(CropEditorTest, LaysOutAsItsTableSays) {
    open(ui_test::photo_like(1600, 1200));
    EXPECT_EQ(editor->title(), "Edit Icon — Drag to pan  |  Scroll to zoom");
    const LONG style = GetWindowLongW(editor->hwnd(), GWL_STYLE);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    RECT client;
    GetClientRect(editor->hwnd(), &client);

    // Inner margins 20 and 16; the canvas 320 inside its 2-pixel ring; the right column 16 beyond.
    const auto screen = [&](toolkit::Widget* w) {
        POINT p{0, 0};
        MapWindowPoints(w->hwnd(), editor->hwnd(), &p, 1);
        return Rect{p.x, p.y, w->rect().width, w->rect().height};
    };
    const Rect cv = screen(editor->cv), pv = screen(editor->pv), sm = screen(editor->sm);
    EXPECT_EQ(cv.x, 20);
    EXPECT_EQ(cv.width, 324);
    EXPECT_EQ(cv.height, 324);
    EXPECT_EQ(pv.width, 130);
    EXPECT_EQ(sm.height, 52);
    EXPECT_GE(pv.x, cv.right() + 16);
    EXPECT_LT(pv.y, cv.y + 5) << "the right column stands at the top";
    // The strip is as wide as its last text needs.
    const auto& items = editor->sm->items();
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].x, 4);
    EXPECT_EQ(items[2].x, 80);
    EXPECT_EQ(items[4].x, 140);
    EXPECT_EQ(items[5].x, 158);
    EXPECT_EQ(items[5].text, "16px");
    EXPECT_LE(158 + toolkit::text_width(font(7), 96, "16px"), sm.width);

    // The zoom row: the slider fills it between "Zoom:" and the 5-character label.
    const Rect zsl = screen(editor->zsl), zlb = screen(editor->zlb);
    EXPECT_EQ(zlb.width, 5 * toolkit::char_width(bold_font(10), 96));
    EXPECT_EQ(zlb.right(), client.right - 20);
    EXPECT_EQ(zsl.right() + 8, zlb.x);
    // The buttons: Fit at the left, Cancel at the right, Use this icon 8 to its left.
    auto buttons = ui_test::all_of<toolkit::Button>(editor);
    ASSERT_EQ(buttons.size(), 3u);
    const Rect fit = screen(buttons[0]), use = screen(buttons[1]), cancel = screen(buttons[2]);
    EXPECT_EQ(buttons[1]->text(), "Use this icon");
    EXPECT_EQ(fit.x, 20);
    EXPECT_EQ(cancel.right(), client.right - 20);
    EXPECT_EQ(use.right() + 8, cancel.x);
    EXPECT_EQ(fit.bottom(), client.bottom - 16);

    // A wheel step changes the label but not the window's size.
    ui_test::turn_wheel(editor->cv, 100, 100, 120);
    ASSERT_TRUE(ui_test::run_until([&] { return editor->zlb->text() != "20%"; }));
    RECT after;
    GetClientRect(editor->hwnd(), &after);
    EXPECT_EQ(after.right, client.right);

    const std::string path = ui_test::save_png(ui_test::capture(editor), "crop_editor.png");
    std::printf("screenshot: %s\n", path.c_str());
}

// At 150 % every pixel constant is half as large again, the canvas and its ring included.
TEST_F(CropEditorTest, At144DpiItsPixelConstantsScale) {
    toolkit::set_dpi_override(144);
    open(ui_test::photo_like(4032, 3024));
    POINT origin{0, 0};
    MapWindowPoints(editor->cv->hwnd(), editor->hwnd(), &origin, 1);
    EXPECT_EQ(origin.x, 30);
    EXPECT_EQ(editor->cv->rect().width, 486);
    EXPECT_EQ(editor->pv->rect().width, 196);  // its 1-pixel ring becomes 2
    EXPECT_EQ(editor->zlb->text(), "7.9%");
    const std::string path = ui_test::save_png(ui_test::capture(editor), "crop_editor_144dpi.png");
    std::printf("screenshot: %s\n", path.c_str());
}

}  // namespace
