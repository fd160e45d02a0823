// The layout core: boxes stacked top to bottom or side by side, measured and then placed. It holds no
// window handle, so it is portable and tested natively; the widget layer gives each widget a Node.
//
// The vocabulary is the one the window tables use:
//   - a column stacks its children top to bottom, a row places them side by side;
//   - `align` places a child across its container's stacking axis: anchored left (start), centred,
//     at the right (end) or filling the width (fill); in a row the same words mean top, middle,
//     bottom and the full height;
//   - `share`: whole-number shares of the spare space along the stacking axis (equal shares: 1 each);
//   - `gap`: space kept outside a widget, by side; `pad`: the inner margin, between a box's edge and
//     its content;
//   - `at_end`: packed from the far end of a row (the right edge) instead of the near one;
//   - a grid row of cells (the drive row: caption, list, button) is a row whose cells keep their
//     natural widths, each content left in its cell and centred in the row's height: a row with
//     the default alignment.
// Gaps, margins and fixed sizes are pixels at 96 DPI; `Scale` turns them into device pixels. What a
// leaf measures itself is already in device pixels.
#pragma once

#include <functional>
#include <optional>
#include <vector>

namespace toolkit::layout {

struct Size {
    int width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Edges {
    int left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const Edges&, const Edges&) = default;
    friend constexpr Edges operator+(Edges a, Edges b) {
        return {a.left + b.left, a.top + b.top, a.right + b.right, a.bottom + b.bottom};
    }
};

// "gap 14 above and 4 below" reads above(14) + below(4).
constexpr Edges above(int n) {
    return {0, n, 0, 0};
}
constexpr Edges below(int n) {
    return {0, 0, 0, n};
}
constexpr Edges on_left(int n) {
    return {n, 0, 0, 0};
}
constexpr Edges on_right(int n) {
    return {0, 0, n, 0};
}
constexpr Edges on_both_sides(int n) {
    return {n, 0, n, 0};
}
// "inner margin h × v".
constexpr Edges margin(int h, int v) {
    return {h, v, h, v};
}

// Device pixels for pixels at 96 DPI, rounded to the nearest.
struct Scale {
    int dpi = 96;
    // What is kept of every vertical gap (above, below), in thousandths: a window too high for its
    // screen tightens them all by one factor (Node::max_height).
    int vertical_gaps = 1000;

    int operator()(int px) const { return px >= 0 ? (px * dpi + 48) / 96 : -((-px * dpi + 48) / 96); }
    Edges operator()(const Edges& e) const {
        return {(*this)(e.left), (*this)(e.top), (*this)(e.right), (*this)(e.bottom)};
    }
    // A gap by side: as any constant, the vertical sides tightened.
    Edges gap(const Edges& e) const {
        return {(*this)(e.left), vertical(e.top), (*this)(e.right), vertical(e.bottom)};
    }

private:
    int vertical(int px) const {
        const long long unit = 96LL * 1000;
        const long long n = static_cast<long long>(px < 0 ? -px : px) * dpi * vertical_gaps;
        const int v = static_cast<int>((n + unit / 2) / unit);
        return px < 0 ? -v : v;
    }
};

enum class Axis { column, row };
enum class Align { start, center, end, fill };

// How a box sits in its container.
struct Place {
    Align align = Align::center;
    Edges gap{};
    int share = 0;
    bool at_end = false;
};

class Node {
public:
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node();

    Axis axis = Axis::column;
    Place place{};
    Edges pad{};
    // Fixed outer sizes at 96 DPI; they override what the content asks for.
    std::optional<int> width, height;
    // A leaf's content size in device pixels (the inner margin comes on top).
    std::function<Size(const Scale&)> measure;
    // A hidden box takes no room and is not placed.
    bool hidden = false;
    // For a root: the most it may be high, in device pixels. Where its content is higher, arrange()
    // tightens every vertical gap inside it by one factor, as little as makes it fit (to nothing
    // at worst); fixed sizes, inner margins and what leaves measure stay.
    std::optional<int> max_height;

    // Children are laid out in the order they were added; a node belongs to one parent at a time
    // and leaves it when it is destroyed.
    void add(Node& child);
    void remove(Node& child);
    const std::vector<Node*>& children() const { return children_; }
    Node* parent() const { return parent_; }

    // Results: the measured outer size (gaps excluded) and the placed rectangle, in the root's
    // coordinates.
    Size size{};
    Rect rect{};
    // What arrange() kept of the vertical gaps, in thousandths (1000 unless max_height called for less).
    int vertical_gaps = 1000;

private:
    std::vector<Node*> children_;
    Node* parent_ = nullptr;
};

// First pass: every visible box's size, bottom up. Returns the root's.
Size measure(Node& root, const Scale& scale);

// Second pass: places the measured root at `rect` and every visible box inside it, top down.
void place(Node& root, const Rect& rect, const Scale& scale);

// Both passes with the root at (0, 0) at its natural size, as a window sized to its content is;
// within the root's max_height, its vertical gaps tightened where they must be.
Size arrange(Node& root, const Scale& scale);

// Where a window of `size` opens next to `owner` (outer rectangles on one screen, device pixels):
// `gap` beside it (right, else left, below, above) where the work area has room; otherwise
// where it covers the least of `owner`, `gap` clear of the rectangles in `keep_clear` (buttons that
// must stay reachable). Always inside `work` as far as the size allows, that first.
Rect open_beside(const Rect& owner, Size size, const Rect& work, const std::vector<Rect>& keep_clear,
                 int gap);

}  // namespace toolkit::layout
