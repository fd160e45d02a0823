// The layout core without windows: stacking, rows, alignment, shares, gaps, inner margins, fixed
// sizes, hidden boxes and the DPI scale.
#include "toolkit/layout.h"

#include <gtest/gtest.h>

#include <memory>

namespace toolkit::layout {

// Readable failures.
void PrintTo(const Rect& r, std::ostream* out) {
    *out << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}
void PrintTo(const Size& s, std::ostream* out) {
    *out << s.width << " x " << s.height;
}

}  // namespace toolkit::layout

namespace {

using namespace toolkit::layout;

// A leaf of a fixed content size, as a label of some text is.
std::unique_ptr<Node> leaf(int w, int h, Place place = {}) {
    auto node = std::make_unique<Node>();
    node->measure = [w, h](const Scale& s) { return Size{s(w), s(h)}; };
    node->place = place;
    return node;
}

TEST(Layout, AColumnStacksTopToBottomWithGapsAndSizesToItsContent) {
    Node window;
    window.pad = margin(28, 22);
    auto header = leaf(100, 30, {.align = Align::start, .gap = below(4)});
    auto strip = leaf(50, 20, {.align = Align::fill, .gap = below(20)});
    auto wide = leaf(300, 40, {.gap = above(10) + below(10)});
    for (Node* n : {header.get(), strip.get(), wide.get()}) window.add(*n);

    const Size size = arrange(window, {});
    EXPECT_EQ(size, (Size{28 + 300 + 28, 22 + 30 + 4 + 20 + 20 + 10 + 40 + 10 + 22}));
    EXPECT_EQ(header->rect, (Rect{28, 22, 100, 30}));
    EXPECT_EQ(strip->rect, (Rect{28, 56, 300, 20}));  // fills the width
    EXPECT_EQ(wide->rect, (Rect{28, 106, 300, 40}));
}

TEST(Layout, AlignmentAcrossTheStack) {
    struct Case {
        Align align;
        Edges gap;
        Rect expected;
    };
    // In a column 200 wide (inside), a box 50 wide.
    for (const Case& c : {Case{Align::start, {}, {0, 0, 50, 10}}, Case{Align::center, {}, {75, 0, 50, 10}},
                          Case{Align::end, {}, {150, 0, 50, 10}}, Case{Align::fill, {}, {0, 0, 200, 10}},
                          // Centred within what the gaps leave, as the toolkit does.
                          Case{Align::center, on_left(20), {85, 0, 50, 10}},
                          Case{Align::fill, on_both_sides(8), {8, 0, 184, 10}}}) {
        Node column;
        column.width = 200;
        auto box = leaf(50, 10, {.align = c.align, .gap = c.gap});
        column.add(*box);
        arrange(column, {});
        EXPECT_EQ(box->rect, c.expected) << int(c.align);
    }
}

TEST(Layout, ARowGivesEqualSharesOfItsSpareWidthAndPacksFromBothEnds) {
    Node row;
    row.axis = Axis::row;
    row.width = 400;
    // Two panels of different natural widths, each with a share, 10 + 10 between them.
    auto drive = leaf(100, 50, {.align = Align::fill, .gap = on_right(10), .share = 1});
    auto folder = leaf(131, 80, {.align = Align::fill, .gap = on_left(10), .share = 1});
    row.add(*drive);
    row.add(*folder);
    arrange(row, {});
    // Spare: 400 - 100 - 131 - 20 = 149, out as 74 and 75 (the last takes the remainder).
    EXPECT_EQ(drive->rect, (Rect{0, 0, 174, 80}));
    EXPECT_EQ(folder->rect, (Rect{194, 0, 206, 80}));

    // A label at the left and a button at the right edge, vertically centred (the default).
    Node banner;
    banner.axis = Axis::row;
    banner.width = 300;
    banner.pad = margin(10, 8);
    auto label = leaf(120, 14);
    auto button = leaf(90, 24, {.at_end = true});
    banner.add(*label);
    banner.add(*button);
    const Size size = arrange(banner, {});
    EXPECT_EQ(size.height, 8 + 24 + 8);
    EXPECT_EQ(label->rect, (Rect{10, 13, 120, 14}));
    EXPECT_EQ(button->rect, (Rect{200, 8, 90, 24}));
}

TEST(Layout, FixedSizesNestedContainersAndHiddenBoxes) {
    Node window;
    Node rule;  // a frame 1 high that fills the width
    rule.height = 1;
    rule.place = {.align = Align::fill, .gap = below(8)};
    auto bar = leaf(0, 0, {.align = Align::fill, .gap = below(8)});
    bar->width = 420;
    bar->height = 15;
    bar->hidden = true;
    Node panel;
    panel.pad = margin(20, 20);
    auto body = leaf(150, 90);
    panel.add(*body);
    window.add(rule);
    window.add(*bar);
    window.add(panel);

    // Hidden, the bar takes no room and does not widen the window.
    Size size = arrange(window, {});
    EXPECT_EQ(size, (Size{190, 1 + 8 + 130}));
    EXPECT_EQ(rule.rect, (Rect{0, 0, 190, 1}));
    EXPECT_EQ(panel.rect.y, 9);
    EXPECT_EQ(body->rect, (Rect{20, 29, 150, 90}));

    // Shown, it does, and what follows moves down.
    bar->hidden = false;
    size = arrange(window, {});
    EXPECT_EQ(size, (Size{420, 1 + 8 + 15 + 8 + 130}));
    EXPECT_EQ(bar->rect, (Rect{0, 9, 420, 15}));
    EXPECT_EQ(panel.rect.y, 32);
}

TEST(Layout, NodesLeaveTheirParentWhenDestroyed) {
    Node window;
    auto first = leaf(10, 10);
    auto banner = leaf(10, 25);
    window.add(*first);
    window.add(*banner);
    EXPECT_EQ(arrange(window, {}).height, 35);
    banner.reset();
    EXPECT_EQ(window.children().size(), 1u);
    EXPECT_EQ(arrange(window, {}).height, 10);
}

TEST(Layout, EveryPixelConstantFollowsTheScale) {
    EXPECT_EQ(Scale{96}(28), 28);
    EXPECT_EQ(Scale{144}(28), 42);
    EXPECT_EQ(Scale{120}(5), 6);  // 6.25
    EXPECT_EQ(Scale{144}(1), 2);  // 1.5 rounds up
    EXPECT_EQ(Scale{192}(-3), -6);

    Node window;
    window.pad = margin(28, 22);
    auto rule = leaf(0, 0, {.align = Align::fill, .gap = above(14) + below(4)});
    rule->height = 1;
    auto text = leaf(100, 20);  // measured in device pixels at the scale it is given
    window.add(*rule);
    window.add(*text);
    const Size size = arrange(window, {144});
    EXPECT_EQ(rule->rect, (Rect{42, 33 + 21, 150, 2}));
    EXPECT_EQ(size, (Size{42 + 150 + 42, 33 + 21 + 2 + 6 + 30 + 33}));
}

}  // namespace
