#include "toolkit/layout.h"

#include <algorithm>

namespace toolkit::layout {

Node::~Node() {
    if (parent_) parent_->remove(*this);
    for (Node* child : children_) child->parent_ = nullptr;
}

void Node::add(Node& child) {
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
    if (!children.empty()) {
        for (Node* child : children) {
            const Size s = measure(*child, scale);
            const Edges gap = scale(child->place.gap);
            along += main_of(s, axis) + main_gaps(gap, axis);
            across = std::max(across, cross_of(s, axis) + cross_gaps(gap, axis));
        }
        content = axis == Axis::column ? Size{across, along} : Size{along, across};
    } else if (node.measure) {
        content = node.measure(scale);
    }
    const Edges pad = scale(node.pad);
    Size size{content.width + pad.left + pad.right, content.height + pad.top + pad.bottom};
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
        used += main_of(child->size, axis) + main_gaps(scale(child->place.gap), axis);
        shares += std::max(0, child->place.share);
    }
    int spare = std::max(0, inner_main - used);

    int near = main_origin, far = main_origin + inner_main;
    int shares_left = shares;
    for (Node* child : children) {
        const Place& p = child->place;
        const Edges gap = scale(p.gap);
        int length = main_of(child->size, axis);
        // Spare space goes out share by share; the last sharer takes what rounding left over.
        if (p.share > 0 && shares_left > 0) {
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
    const Size size = measure(root, scale);
    place(root, {0, 0, size.width, size.height}, scale);
    return size;
}

}  // namespace toolkit::layout
