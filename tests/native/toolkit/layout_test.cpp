// The layout core without windows: stacking, rows, alignment, shares, gaps, inner margins, fixed
// sizes, hidden boxes, the DPI scale, a window squeezed into its screen, and where a window opens
// beside another.
#include "toolkit/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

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

// A tool window's shape: vertical inner margins, gaps above and below in the column, a row whose
// caption has gaps of its own above and below, fixed heights and horizontal gaps.
struct Tall {
    Node window, row;
    std::unique_ptr<Node> title = leaf(200, 30, {.align = Align::start, .gap = below(4)});
    std::unique_ptr<Node> header = leaf(150, 16, {.align = Align::start, .gap = above(14) + below(4)});
    std::unique_ptr<Node> rule = leaf(0, 0, {.align = Align::fill, .gap = below(8)});
    std::unique_ptr<Node> caption = leaf(40, 16, {.gap = above(5) + below(5) + on_right(8)});
    std::unique_ptr<Node> list = leaf(200, 20);
    std::unique_ptr<Node> button = leaf(300, 33, {.align = Align::fill, .gap = above(10)});
    Tall() {
        window.pad = margin(28, 22);
        rule->height = 1;
        row.axis = Axis::row;
        row.place = {.align = Align::fill, .gap = below(4)};
        row.add(*caption);
        row.add(*list);
        for (Node* n : {title.get(), header.get(), rule.get(), &row, button.get()}) window.add(*n);
    }
};

TEST(Layout, AWindowTooHighForItsScreenTightensEveryVerticalGapByOneFactor) {
    for (const int dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        const Scale scale{dpi};
        Tall natural;
        const Size full = arrange(natural.window, scale);
        // Without gaps: the margins, the fixed sizes and what the leaves measure (the row: its list).
        const int fixed = 2 * scale(22) + scale(30) + scale(16) + scale(1) + scale(20) + scale(33);
        ASSERT_EQ(full.height, fixed - scale(20) + scale(16) + 2 * scale(5) + scale(4) + scale(14) +
                                   scale(4) + scale(8) + scale(4) + scale(10));

        struct Case {
            int max_height;
            int kept;  // thousandths of the gaps, when known
        };
        for (const Case c :
             {Case{full.height + 50, 1000}, Case{full.height, 1000}, Case{full.height - 17, -1},
              Case{fixed + 5, -1}, Case{fixed, -1}, Case{fixed - 40, 0}}) {
            SCOPED_TRACE(c.max_height);
            Tall t;
            t.window.max_height = c.max_height;
            const Size size = arrange(t.window, scale);
            if (c.kept >= 0) {
                EXPECT_EQ(t.window.vertical_gaps, c.kept);
            }
            if (c.kept == 1000) {
                EXPECT_EQ(size, full);
            }
            if (c.max_height >= fixed) {
                // It fits, keeping as much of the gaps as fits: a thousandth more does not.
                EXPECT_LE(size.height, c.max_height);
                if (t.window.vertical_gaps < 1000) {
                    Tall more;
                    EXPECT_GT(measure(more.window, Scale{dpi, t.window.vertical_gaps + 1}).height,
                              c.max_height);
                }
            } else {
                EXPECT_EQ(size.height, fixed) << "no gaps left";
            }
            // One factor for every vertical gap, the row's caption's too; nothing else changes.
            const Scale kept{dpi, t.window.vertical_gaps};
            EXPECT_EQ(t.header->rect.y,
                      t.title->rect.bottom() + kept.gap(below(4)).bottom + kept.gap(above(14)).top);
            EXPECT_EQ(t.row.rect.height, std::max(scale(20), scale(16) + 2 * kept.gap(above(5)).top));
            EXPECT_EQ(t.button->rect.y,
                      t.row.rect.bottom() + kept.gap(below(4)).bottom + kept.gap(above(10)).top);
            EXPECT_EQ(t.title->rect.y, scale(22));
            EXPECT_EQ(size.width, full.width);
            EXPECT_EQ(t.list->rect.x, t.caption->rect.right() + scale(8));
            EXPECT_EQ(t.button->rect.height, scale(33));
        }
    }
}

// Of every place inside `work` and `gap` clear of `keep`, the least covered of `owner` (the oracle).
long long least_covered(const Rect& owner, Size size, const Rect& work, const std::vector<Rect>& keep,
                        int gap) {
    long long best = -1;
    for (int y = work.y; y + size.height <= work.bottom(); ++y) {
        for (int x = work.x; x + size.width <= work.right(); ++x) {
            const Rect r{x, y, size.width, size.height};
            bool clear = true;
            for (const Rect& k : keep)
                clear = clear && !(r.x < k.right() + gap && k.x - gap < r.right() && r.y < k.bottom() + gap &&
                                   k.y - gap < r.bottom());
            if (!clear) continue;
            const long long w = std::max(0, std::min(r.right(), owner.right()) - std::max(r.x, owner.x));
            const long long h = std::max(0, std::min(r.bottom(), owner.bottom()) - std::max(r.y, owner.y));
            if (best < 0 || w * h < best) best = w * h;
        }
    }
    return best;
}

TEST(Layout, AWindowOpensBesideAnotherWhereTheScreenHasRoomElseWhereItCoversTheLeast) {
    const Size log{545, 380};
    const Rect owner{442, 36, 482, 656};  // centred on a 1366 x 728 work area
    struct Case {
        const char* name;
        Rect owner;
        Rect work;
        std::optional<Rect> expected;  // none: nothing beside, so the least covered
    };
    for (const Case& c : std::vector<Case>{
             {"right", {100, 100, 482, 656}, {0, 0, 1600, 1160}, Rect{590, 100, 545, 380}},
             {"right, kept on the screen",
              {100, 900, 482, 200},
              {0, 0, 1600, 1160},
              Rect{590, 780, 545, 380}},
             {"left", {1000, 100, 482, 656}, {0, 0, 1600, 1160}, Rect{447, 100, 545, 380}},
             {"below", {500, 10, 482, 300}, {0, 0, 1100, 1000}, Rect{500, 318, 545, 380}},
             {"above", {500, 500, 482, 300}, {0, 0, 1100, 900}, Rect{500, 112, 545, 380}},
             {"a work area off the origin",
              {1700, 50, 300, 300},
              {1600, 0, 1366, 728},
              Rect{2008, 50, 545, 380}},
             {"nothing beside: 1366 x 728", owner, {0, 0, 1366, 728}, std::nullopt},
             {"nothing beside: at the screen's top", {442, 0, 482, 700}, {0, 0, 1366, 728}, std::nullopt},
             {"nothing beside: moved to the right", {800, 36, 482, 656}, {0, 0, 1366, 728}, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        // Apply and Remove, low in the window.
        const Rect& o = c.owner;
        const std::vector<Rect> keep{{o.x + 28, o.bottom() - 120, o.width - 56, 33},
                                     {o.x + 28, o.bottom() - 60, (o.width - 56) / 2, 30}};
        const Rect r = open_beside(c.owner, log, c.work, keep, 8);
        // Inside the work area, and 8 clear of the buttons.
        EXPECT_EQ((Size{r.width, r.height}), log);
        EXPECT_TRUE(r.x >= c.work.x && r.y >= c.work.y && r.right() <= c.work.right() &&
                    r.bottom() <= c.work.bottom());
        for (const Rect& k : keep)
            EXPECT_FALSE(r.x < k.right() + 8 && k.x - 8 < r.right() && r.y < k.bottom() + 8 &&
                         k.y - 8 < r.bottom());
        if (c.expected) {
            EXPECT_EQ(r, *c.expected);
        } else {
            const long long w = std::max(0, std::min(r.right(), c.owner.right()) - std::max(r.x, c.owner.x));
            const long long h =
                std::max(0, std::min(r.bottom(), c.owner.bottom()) - std::max(r.y, c.owner.y));
            EXPECT_EQ(w * h, least_covered(c.owner, log, c.work, keep, 8));
        }
    }
    // Larger than the work area: at its top-left corner, as much of it on the screen as can be.
    EXPECT_EQ(open_beside(owner, {2000, 900}, {0, 0, 1366, 728}, {}, 8), (Rect{0, 0, 2000, 900}));
}

}  // namespace
