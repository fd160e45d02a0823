// Our font fallback: every emoji and symbol of the product's texts is drawn from a face that has
// it. Wine differs from Windows here: it substitutes Noto faces for "Segoe UI" and "Consolas" and
// finds the emoji in Symbola (from fonts-symbola), where Windows has Segoe UI Emoji; the same code
// picks whichever is installed.
#include <gtest/gtest.h>

#include "toolkit/text.h"
#include "ui_test_support.h"

namespace {

using namespace toolkit;

TEST(TextFallback, EverySymbolOfTheProductsTextsComesFromAFaceThatHasIt) {
    // The signs of the windows' texts and of the progress lines, each in a line of ordinary text.
    const std::vector<std::string> symbols{"💾", "📁",      "✨", "•", "—", "✅", "←",
                                           "…", "⚠️", "⏩", "❌", "─", "×"};
    for (const FontSpec& spec : {font(10), bold_font(14), mono(9)}) {
        const std::wstring main_face = face_for(spec.family);
        for (const std::string& symbol : symbols) {
            SCOPED_TRACE(symbol);
            const std::string line = "Step " + symbol + " done";
            EXPECT_TRUE(missing_characters(spec, 96, line).empty());
            const auto runs = face_runs(spec, 96, line);
            ASSERT_FALSE(runs.empty());
            // The ordinary text stays in the main face (or its stand-in).
            EXPECT_EQ(runs.front().face, main_face);
            EXPECT_EQ(runs.back().face, main_face);
        }
    }
    // A character outside the BMP is one glyph, the variation selector of "⚠️" none.
    const auto floppy = face_runs(bold_font(14), 96, "💾");
    ASSERT_EQ(floppy.size(), 1u);
    EXPECT_EQ(floppy[0].chars, U"💾");
    EXPECT_NE(floppy[0].face, face_for(UI_FACE));
    EXPECT_EQ(face_runs(font(10), 96, "⚠️")[0].chars, U"⚠");
}

TEST(TextFallback, MeasuresWhatItDraws) {
    // Wider with the emoji than without, and lines add up.
    EXPECT_GT(text_width(bold_font(14), 96, "💾 CHANGE DRIVE ICON"),
              text_width(bold_font(14), 96, " CHANGE DRIVE ICON"));
    const layout::Size two = measure_text(font(10), 96, "a\nb");
    EXPECT_EQ(two.height, 2 * line_height(font(10), 96));
    EXPECT_GT(line_height(font(10), 144), line_height(font(10), 96));
}

}  // namespace
