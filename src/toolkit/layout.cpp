/*
 * Computes where boxes go in two passes over a tree of nodes: measure() stores sizes from the
 * leaves up, then place() reads them to hand out rectangles from the root down, so both need the
 * same scale. arrange() joins the two and repeats the measuring when a height limit calls for
 * tighter gaps. The small axis helpers let one body of code serve columns and rows. Nodes point to
 * one another without owning, and unlink themselves when destroyed. open_beside() uses no tree: it
 * chooses a position for one rectangle among others.
 */
#include "toolkit/layout.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace toolkit::layout {

Node::~Node() {
    if (parent_) parent_->remove(*this);
    // The children live on as roots; with the old pointer left in place, their own destructors
    // would call remove() on a dead parent.
    for (Node* child : children_) child->parent_ = nullptr;
}

void Node::add(Node& child) {
    // Leaving the old parent first keeps a child in one list, once; adding it again to the same
    // parent moves it to the end.
    if (child.parent_) child.parent_->remove(child);
    children_.push_back(&child);
    child.parent_ = this;
}

void Node::remove(Node& child) {
    std::erase(children_, &child);
    if (child.parent_ == this) child.parent_ = nullptr;
}

namespace {

// Along the stacking axis ("main") and across it ("cross").
int main_of(const Size& s, Axis axis) {
    return axis == Axis::column ? s.height : s.width;
}
int cross_of(const Size& s, Axis axis) {
    return axis == Axis::column ? s.width : s.height;
}
int main_gaps(const Edges& g, Axis axis) {
    return axis == Axis::column ? g.top + g.bottom : g.left + g.right;
}
int cross_gaps(const Edges& g, Axis axis) {
    return axis == Axis::column ? g.left + g.right : g.top + g.bottom;
}
int lead_gap(const Edges& g, Axis axis) {
    return axis == Axis::column ? g.top : g.left;
}
int trail_gap(const Edges& g, Axis axis) {
    return axis == Axis::column ? g.bottom : g.right;
}
int cross_lead_gap(const Edges& g, Axis axis) {
    return axis == Axis::column ? g.left : g.top;
}

std::vector<Node*> visible_children(const Node& node) {
    std::vector<Node*> out;
    for (Node* child : node.children())
        if (!child->hidden) out.push_back(child);
    return out;
}

}  // namespace

Size measure(Node& node, const Scale& scale) {
    if (node.hidden) return node.size = {};
    const Axis axis = node.axis;
    int along = 0, across = 0;
    Size content{};
    const std::vector<Node*> children = visible_children(node);
    // Visible children decide the content size, and `measure` is asked only when there are none. A
    // box with neither comes out as its padding alone.
    if (!children.empty()) {
        for (Node* child : children) {
            const Size s = measure(*child, scale);
            const Edges gap = scale.gap(child->place.gap);
            along += main_of(s, axis) + main_gaps(gap, axis);
            across = std::max(across, cross_of(s, axis) + cross_gaps(gap, axis));
        }
        content = axis == Axis::column ? Size{across, along} : Size{along, across};
    } else if (node.measure) {
        content = node.measure(scale);
    }
    const Edges pad = scale(node.pad);
    Size size{content.width + pad.left + pad.right, content.height + pad.top + pad.bottom};
    // A fixed size replaces the padded sum, so the padding lies within it: a width of 100 at 144
    // DPI gives 150 whatever `pad` is.
    if (node.width) size.width = scale(*node.width);
    if (node.height) size.height = scale(*node.height);
    return node.size = size;
}

void place(Node& node, const Rect& rect, const Scale& scale) {
    node.rect = rect;
    const std::vector<Node*> children = visible_children(node);
    if (children.empty()) return;

    const Axis axis = node.axis;
    const Edges pad = scale(node.pad);
    const Rect inner{rect.x + pad.left, rect.y + pad.top, std::max(0, rect.width - pad.left - pad.right),
                     std::max(0, rect.height - pad.top - pad.bottom)};
    const int inner_main = axis == Axis::column ? inner.height : inner.width;
    const int inner_cross = axis == Axis::column ? inner.width : inner.height;
    const int main_origin = axis == Axis::column ? inner.y : inner.x;
    const int cross_origin = axis == Axis::column ? inner.x : inner.y;

    int used = 0, shares = 0;
    for (Node* child : children) {
        used += main_of(child->size, axis) + main_gaps(scale.gap(child->place.gap), axis);
        shares += std::max(0, child->place.share);
    }
    // Children that need more than there is leave no spare space; they keep their measured lengths
    // and run past the inner box, as nothing here shrinks them.
    int spare = std::max(0, inner_main - used);

    // Two cursors move towards each other: ordinary children advance `near`, those with `at_end`
    // pull `far` back, so the first `at_end` child added ends up outermost.
    int near = main_origin, far = main_origin + inner_main;
    int shares_left = shares;
    for (Node* child : children) {
        const Place& p = child->place;
        const Edges gap = scale.gap(p.gap);
        int length = main_of(child->size, axis);
        // Spare space goes out share by share; the last sharer takes what rounding left over.
        if (p.share > 0 && shares_left > 0) {
            // Dividing what is left by the shares left loses no pixel: 100 spare over three single
            // shares gives 33, then 67 / 2 = 33, then the remaining 34.
            const int extra = shares_left == p.share ? spare : spare * p.share / shares_left;
            length += extra;
            spare -= extra;
            shares_left -= p.share;
        }
        int start;
        if (p.at_end) {
            far -= trail_gap(gap, axis) + length;
            start = far;
            far -= lead_gap(gap, axis);
        } else {
            near += lead_gap(gap, axis);
            start = near;
            near += length + trail_gap(gap, axis);
        }

        // Only `fill` changes the breadth. A child broader than the span keeps its own, starts at
        // the leading edge and overhangs the far one.
        const int span = std::max(0, inner_cross - cross_gaps(gap, axis));
        int breadth = cross_of(child->size, axis);
        int offset = 0;
        switch (p.align) {
            case Align::start:
                break;
            case Align::center:
                offset = std::max(0, (span - breadth) / 2);
                break;
            case Align::end:
                offset = std::max(0, span - breadth);
                break;
            case Align::fill:
                breadth = span;
                break;
        }
        const int cross_start = cross_origin + cross_lead_gap(gap, axis) + offset;
        const Rect r = axis == Axis::column ? Rect{cross_start, start, breadth, length}
                                            : Rect{start, cross_start, length, breadth};
        place(*child, r, scale);
    }
}

Size arrange(Node& root, const Scale& scale) {
    Scale s = scale;
    Size size = measure(root, s);
    if (root.max_height && size.height > *root.max_height) {
        // The height grows with what is kept of the gaps: the most that fits, found by halving.
        const int full = s.vertical_gaps;
        s.vertical_gaps = 0;
        if (measure(root, s).height <= *root.max_height) {
            // Throughout the search `fits` is a factor that fits and `too_high` one that does not;
            // both ends were measured before it starts. It stops when they are neighbours. If even
            // 0 was too high, the search is skipped and the gaps stay at 0.
            int fits = 0, too_high = full;
            while (too_high - fits > 1) {
                const int mid = (fits + too_high) / 2;
                s.vertical_gaps = mid;
                if (measure(root, s).height <= *root.max_height) {
                    fits = mid;
                } else {
                    too_high = mid;
                }
            }
            s.vertical_gaps = fits;
        }
        // The nodes hold the sizes of the last factor tried, which may be one that was too high,
        // so they are measured again with the chosen one before place() reads them.
        size = measure(root, s);
    }
    root.vertical_gaps = s.vertical_gaps;
    place(root, {0, 0, size.width, size.height}, s);
    return size;
}

namespace {

// The comparisons are strict, so rectangles that merely touch do not overlap.
bool overlap(const Rect& a, const Rect& b) {
    return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

// The area is multiplied in 64 bits, so that large sides cannot overflow an int.
long long covered(const Rect& a, const Rect& b) {
    const long long w = std::max(0, std::min(a.right(), b.right()) - std::max(a.x, b.x));
    const long long h = std::max(0, std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y));
    return w * h;
}

// The start of a span of `length` inside [lo, hi), nearest `want`; at `lo` when it is too long.
int clamp_into(int want, int length, int lo, int hi) {
    return std::max(lo, std::min(want, hi - length));
}

}  // namespace

Rect open_beside(const Rect& owner, Size size, const Rect& work, const std::vector<Rect>& keep_clear,
                 int gap) {
    const int w = size.width, h = size.height;
    const auto inside = [&](const Rect& r) {
        return r.x >= work.x && r.y >= work.y && r.right() <= work.right() && r.bottom() <= work.bottom();
    };
    // Each candidate slides along the owner's side to stay within the work area, but its distance
    // from the owner is fixed; unless the window is larger than the area, only that direction can
    // fail the test.
    const Rect beside[] = {
        {owner.right() + gap, clamp_into(owner.y, h, work.y, work.bottom()), w, h},
        {owner.x - gap - w, clamp_into(owner.y, h, work.y, work.bottom()), w, h},
        {clamp_into(owner.x, w, work.x, work.right()), owner.bottom() + gap, w, h},
        {clamp_into(owner.x, w, work.x, work.right()), owner.y - gap - h, w, h},
    };
    for (const Rect& r : beside)
        if (inside(r)) return r;

    // No room beside: the least covered of the owner is found at an edge of the work area, the
    // owner or a rectangle to keep clear, in each direction.
    std::vector<int> xs{work.x, work.right() - w, owner.x, owner.right() - w, beside[0].x, beside[1].x};
    std::vector<int> ys{work.y, work.bottom() - h, owner.y, owner.bottom() - h, beside[2].y, beside[3].y};
    for (const Rect& k : keep_clear) {
        xs.insert(xs.end(), {k.right() + gap, k.x - gap - w});
        ys.insert(ys.end(), {k.bottom() + gap, k.y - gap - h});
    }
    // Clear of what must stay reachable first, then the least covered, then the nearest the first
    // place beside it.
    std::optional<Rect> best;
    std::tuple<bool, long long, long long> best_key;
    // Every x is tried with every y, and clamping comes after the pairing, so a position outside
    // the work area still counts as one at its edge.
    for (const int x0 : xs) {
        for (const int y0 : ys) {
            const Rect r{clamp_into(x0, w, work.x, work.right()), clamp_into(y0, h, work.y, work.bottom()), w,
                         h};
            const bool in_the_way = std::any_of(keep_clear.begin(), keep_clear.end(), [&](const Rect& k) {
                // Widening by `gap` demands the full distance: with k.right() at 200 and a gap of
                // 8, a window starting at 208 is clear and one at 207 is in the way.
                return overlap(r, {k.x - gap, k.y - gap, k.width + 2 * gap, k.height + 2 * gap});
            });
            const long long distance = std::abs(r.x - beside[0].x) + std::abs(r.y - beside[0].y);
            const std::tuple key{in_the_way, covered(r, owner), distance};
            // Tuples compare from the left and false sorts before true, so {false, 5000, 80} beats
            // {true, 0, 10}. On equal keys the earlier candidate stays.
            if (!best || key < best_key) {
                best = r;
                best_key = key;
            }
        }
    }
    // `xs` and `ys` start out with entries, so at least one candidate has been stored by now.
    return *best;
}

}  // namespace toolkit::layout
