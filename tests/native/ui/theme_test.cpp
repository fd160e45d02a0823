// The theme as data: colour texts and the rules that settle a flat button's look, for every flat
// button the program has.
#include "ui/theme.h"

#include <gtest/gtest.h>

namespace {

using namespace ui;

// Colours are read from names, short and long hex forms in either letter case, and written as
// lower-case hex. A wrong digit count or a character that is not hex throws instead of giving some
// default colour.
TEST(Look, ColoursReadAndWriteAsThePaletteWritesThem) {
    EXPECT_EQ(Color(BG), Color(0x1e, 0x1e, 0x2e));
    EXPECT_EQ(Color("#000"), Color(0, 0, 0));
    EXPECT_EQ(Color("white"), Color(255, 255, 255));
    EXPECT_EQ(Color("#FE640B").hex(), "#fe640b");
    EXPECT_EQ(Color(TEAL).hex(), "#94e2d5");
    EXPECT_THROW(Color("#12345"), std::invalid_argument);
    EXPECT_THROW(Color("#12345g"), std::invalid_argument);
}

// One row of expectations. The rows below fill it by position, so the order of the four colours
// matters: swapping two would still compile.
struct ProgramButton {
    const char* text;
    FlatBtnOptions options;
    Color bg, fg, active_bg, active_fg;
    FontSpec font;
};

// Without accent, a given colour replaces the background and turns the text dark, while the active
// colours stay OVERLAY and TEXT. With accent, the active background is #b4befe, the text stays
// dark, and the font is bold even if bold is not asked for, as "Use this icon" shows.
TEST(Look, FlatBtnGivesEveryProgramButtonItsLook) {
    const Color dark = "#1e1e2e";
    const std::vector<ProgramButton> table{
        {"  Open Drive Icon Tool  ",
         {.accent = true, .font_size = 12, .bold = true},
         ACCENT,
         dark,
         "#b4befe",
         dark,
         bold_font(12)},
        {"  Open Folder Icon Tool  ",
         {.accent = true, .color = PURPLE, .font_size = 12, .bold = true},
         PURPLE,
         dark,
         "#b4befe",
         dark,
         bold_font(12)},
        {"← Back to Home", {.color = OVERLAY}, OVERLAY, dark, OVERLAY, TEXT, font(10)},
        {"Browse…", {}, SURFACE, TEXT, OVERLAY, TEXT, font(10)},
        {"  Edit / Crop icon  ", {.color = PURPLE}, PURPLE, dark, OVERLAY, TEXT, font(10)},
        {"  ✅ APPLY ICON TO DRIVE  ",
         {.accent = true, .font_size = 11, .bold = true},
         ACCENT,
         dark,
         "#b4befe",
         dark,
         bold_font(11)},
        {"  Remove Icon  ", {.color = "#585b70"}, "#585b70", dark, OVERLAY, TEXT, font(10)},
        {"  Diagnostics  ", {.color = ORANGE}, ORANGE, dark, OVERLAY, TEXT, font(10)},
        {"Use this icon", {.accent = true}, ACCENT, dark, "#b4befe", dark, bold_font(10)},
        // The edge cases: bold alone changes only the weight, a size only the size.
        {"bold", {.bold = true}, SURFACE, TEXT, OVERLAY, TEXT, bold_font(10)},
        {"size 12", {.font_size = 12}, SURFACE, TEXT, OVERLAY, TEXT, font(12)},
    };
    for (const ProgramButton& b : table) {
        SCOPED_TRACE(b.text);
        const ButtonLook look = flat_btn_look(b.options);
        EXPECT_EQ(look.bg, b.bg);
        EXPECT_EQ(look.fg, b.fg);
        EXPECT_EQ(look.active_bg, b.active_bg);
        EXPECT_EQ(look.active_fg, b.active_fg);
        EXPECT_EQ(look.font, b.font);
        // From here on the values are the same for all rows, whatever their options, so they are
        // not in the table.
        EXPECT_EQ(look.border, 0);
        EXPECT_TRUE(look.hand_cursor);
        EXPECT_EQ(look.pad, toolkit::layout::margin(10, 6));
    }
}

// This button takes no options. Its own colours, font and padding are fixed, while its border and
// active colours must follow the toolkit's default constants, unlike the flat buttons with their
// border of 0.
TEST(Look, RestartAsAdminIsAPlainPushButtonWithTheToolkitsDefaults) {
    const ButtonLook look = restart_button_look();
    EXPECT_EQ(look.bg, Color("#fe640b"));
    EXPECT_EQ(look.fg, Color("white"));
    EXPECT_EQ(look.font, bold_font(9));
    EXPECT_EQ(look.pad, toolkit::layout::margin(8, 3));
    EXPECT_TRUE(look.hand_cursor);
    EXPECT_EQ(look.border, DEFAULT_BUTTON_BORDER);
    EXPECT_EQ(look.active_bg, Color(DEFAULT_ACTIVE_BG));
    EXPECT_EQ(look.active_fg, Color(DEFAULT_ACTIVE_FG));
}

}  // namespace
