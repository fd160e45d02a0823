// flat_btn on the screen: its colours at rest and under the pointer, its size, its pointer and its
// click, for the plain button and the four edge cases of its rules.
#include <gtest/gtest.h>

#include "toolkit/text.h"
#include "ui/flat_btn.h"
#include "ui_test_support.h"

namespace {

using namespace ui;

struct Case {
    const char* name;
    FlatBtnOptions options;
    Color bg, fg, active_bg, active_fg;
    FontSpec font;
};

class FlatBtnTest : public testing::TestWithParam<Case> {
protected:
    void TearDown() override { ui_test::close_all_windows(); }
};

TEST_P(FlatBtnTest, LooksActsAndMeasuresAsItsRulesSay) {
    const Case& c = GetParam();
    SetCursorPos(0, 0);
    auto* window = new Window({.title = "flat_btn", .pad = layout::margin(30, 30)});
    int clicks = 0;
    Button* button = flat_btn(
        window, "  Open Folder Icon Tool  ", [&] { ++clicks; }, c.options);
    window->show();
    ui_test::run_for(50);

    EXPECT_EQ(button->look().font, c.font);
    // At rest: its background, its text in its colour.
    ASSERT_FALSE(button->active());
    icon_images::Image rest = ui_test::render(button);
    EXPECT_EQ(ui_test::pixel(rest, 1, 1), c.bg);
    EXPECT_LT(ui_test::nearest(rest, c.fg), 40);

    // Under the pointer: the active colours.
    RECT r;
    GetWindowRect(button->hwnd(), &r);
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ASSERT_TRUE(ui_test::run_until([&] { return button->active(); }));
    icon_images::Image active = ui_test::render(button);
    EXPECT_EQ(ui_test::pixel(active, 1, 1), c.active_bg);
    EXPECT_LT(ui_test::nearest(active, c.active_fg), 40);
    // The hand pointer while over it.
    SendMessageW(button->hwnd(), WM_SETCURSOR, reinterpret_cast<WPARAM>(button->hwnd()),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
    SetCursorPos(0, 0);
    ASSERT_TRUE(ui_test::run_until([&] { return !button->active(); }));

    // Flat, no border, inner margin 10 × 6 around the text.
    const layout::Size text = measure_text(c.font, 96, button->text());
    EXPECT_EQ(button->rect().width, text.width + 20);
    EXPECT_EQ(button->rect().height, text.height + 12);

    ui_test::click(button);
    ASSERT_TRUE(ui_test::run_until([&] { return clicks == 1; }));
    ui_test::run_for(50);
    EXPECT_EQ(clicks, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FlatBtnTest,
    testing::Values(Case{"plain", {}, SURFACE, TEXT, OVERLAY, TEXT, font(10)},
                    // accent with a colour: the colour, dark bold text, yet the accent's active colours.
                    Case{"accent_and_colour",
                         {.accent = true, .color = PURPLE},
                         PURPLE,
                         "#1e1e2e",
                         "#b4befe",
                         "#1e1e2e",
                         bold_font(10)},
                    // a colour alone: dark text at rest, light text on OVERLAY while active.
                    Case{"colour_alone", {.color = OVERLAY}, OVERLAY, "#1e1e2e", OVERLAY, TEXT, font(10)},
                    // bold alone changes only the weight.
                    Case{"bold_alone", {.bold = true}, SURFACE, TEXT, OVERLAY, TEXT, bold_font(10)},
                    // another size changes only the size.
                    Case{"size_alone", {.font_size = 12}, SURFACE, TEXT, OVERLAY, TEXT, font(12)}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
