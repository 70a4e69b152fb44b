/*
 * Lays out its arranged subviews one after another along a horizontal or vertical axis. Arranged
 * views are held weakly in their own list, apart from the subview list. Each setter only stores
 * its value and marks layout as needed. layoutSubviews does the work: it sizes each view along the
 * axis from its intrinsic size or current frame, and across the axis by alignment.
 */
#include "tolvarenzo/platform/ui/StackView.h"

#include <algorithm>

namespace tolvarenzo::platform::ui {

void StackView::setAxis(LayoutConstraintAxis axis) {
    axis_ = axis;
    setNeedsLayout();
}
void StackView::setDistribution(StackViewDistribution d) {
    distribution_ = d;
    setNeedsLayout();
}
void StackView::setAlignment(StackViewAlignment a) {
    alignment_ = a;
    setNeedsLayout();
}
void StackView::setSpacing(double spacing) {
    spacing_ = spacing;
    setNeedsLayout();
}

std::vector<std::shared_ptr<View>> StackView::arrangedSubviews() const {
    std::vector<std::shared_ptr<View>> out;
    // Views that have already been destroyed are skipped.
    for (const auto& w : arranged_) {
        if (auto v = w.lock())
            out.push_back(v);
    }
    return out;
}

void StackView::addArrangedSubview(const std::shared_ptr<View>& view) {
    if (!view)
        return;
    // Removing first means that re-adding a view moves it to the end instead of listing it twice.
    removeArrangedSubview(view.get());
    arranged_.push_back(view);
    // The view is made a subview only if it is not one already.
    if (view->superview().get() != this)
        addSubview(view);
    setNeedsLayout();
}

void StackView::removeArrangedSubview(const View* view) {
    // Also prunes expired entries. The view stays a subview; only its arranged entry is removed.
    std::erase_if(arranged_, [&](const auto& w) { return w.expired() || w.lock().get() == view; });
    setNeedsLayout();
}

void StackView::layoutSubviews() {
    View::layoutSubviews();
    std::vector<std::shared_ptr<View>> shown;
    for (auto& v : arrangedSubviews()) {
        // Hidden views, and views moved out from under this stack, take no space.
        if (!v->isHidden() && v->superview().get() == this)
            shown.push_back(v);
    }
    if (shown.empty())
        return;
    const bool horizontal = axis_ == LayoutConstraintAxis::horizontal;
    const Rect b = bounds();
    const double length = horizontal ? b.width() : b.height();
    const double cross = horizontal ? b.height() : b.width();
    // There is one gap between each pair of neighbours; for example, 3 views with spacing 8 give
    // 16.
    const double gaps = spacing_ * static_cast<double>(shown.size() - 1);
    std::vector<double> sizes;
    for (auto& v : shown) {
        const Size s = v->intrinsicContentSize();
        const double along = horizontal ? s.width : s.height;
        // A negative intrinsic size means there is none, so the view's current frame size along
        // the axis is kept.
        sizes.push_back(along >= 0 ? along
                                   : (horizontal ? v->frame().width() : v->frame().height()));
    }
    if (distribution_ == StackViewDistribution::fillEqually) {
        // For example, length 300, 3 views and spacing 8 give (300 − 16) / 3 ≈ 94.67 each, never
        // below zero.
        std::fill(sizes.begin(), sizes.end(),
                  std::max(0.0, (length - gaps) / static_cast<double>(shown.size())));
    } else {
        // Under any other distribution, every view but the last keeps its size and the last takes
        // the remainder. For example, length 300, spacing 8 and sizes 100 and 80 leave 300 − (16 +
        // 180) = 104 for the third view.
        double used = gaps;
        for (std::size_t i = 0; i + 1 < sizes.size(); ++i) used += sizes[i];
        sizes.back() = std::max(0.0, length - used);
    }
    double pos = horizontal ? b.minX() : b.minY();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Size s = shown[i]->intrinsicContentSize();
        double thick = horizontal ? s.height : s.width;
        // Fill alignment, or a missing intrinsic size, stretches the view across the full cross
        // length.
        if (thick < 0 || alignment_ == StackViewAlignment::fill)
            thick = cross;
        double offset = 0;
        // Any alignment other than center or trailing keeps an offset of 0, at the leading edge.
        if (alignment_ == StackViewAlignment::center)
            offset = (cross - thick) / 2;
        if (alignment_ == StackViewAlignment::trailing)
            offset = cross - thick;
        if (horizontal) {
            shown[i]->setFrame({pos, b.minY() + offset, sizes[i], thick});
        } else {
            shown[i]->setFrame({b.minX() + offset, pos, thick, sizes[i]});
        }
        pos += sizes[i] + spacing_;
    }
}

}  // namespace tolvarenzo::platform::ui
