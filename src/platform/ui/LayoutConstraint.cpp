/*
 * Builds constraints that tie one anchor to another or to a constant, and attaches each active
 * constraint to the views it involves. Activation adds the constraint to those views' lists and
 * deactivation removes it; either change, and a constant change while active, asks the views'
 * superviews to lay out again. Views are held weakly, so a constraint does not keep them alive.
 */
#include "tolvarenzo/platform/ui/LayoutConstraint.h"

#include <algorithm>

#include "tolvarenzo/platform/ui/View.h"

namespace tolvarenzo::platform::ui {

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraint(const LayoutAnchor& other,
                                                           double constant) const {
    return std::make_shared<LayoutConstraint>(*this, other, 1.0, constant);
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraint(const LayoutAnchor& other,
                                                           double multiplier,
                                                           double constant) const {
    return std::make_shared<LayoutConstraint>(*this, other, multiplier, constant);
}

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualToConstant(double constant) const {
    // A constant-only constraint has no second anchor.
    return std::make_shared<LayoutConstraint>(*this, std::nullopt, 1.0, constant);
}

LayoutConstraint::LayoutConstraint(LayoutAnchor first, std::optional<LayoutAnchor> second,
                                   double multiplier, double constant)
    : first_(std::move(first)),
      second_(std::move(second)),
      multiplier_(multiplier),
      constant_(constant) {}

void LayoutConstraint::activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& c : constraints) {
        if (c)
            c->setActive(true);
    }
}

void LayoutConstraint::deactivate(
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& c : constraints) {
        if (c)
            c->setActive(false);
    }
}

void LayoutConstraint::setActive(bool active) {
    // Repeating the current value does nothing, so this path never adds a constraint to a view
    // twice.
    if (active == active_)
        return;
    active_ = active;
    // The views hold the constraint by shared pointer, so it must already be owned by one;
    // shared_from_this throws otherwise.
    auto self = shared_from_this();
    std::vector<std::shared_ptr<View>> views;
    // Views already destroyed are skipped.
    if (auto v = first_.view.lock())
        views.push_back(v);
    if (second_) {
        // When both anchors are on the same view it is listed once, so the constraint is added to
        // that view once.
        if (auto v = second_->view.lock(); v && (views.empty() || views.front() != v))
            views.push_back(v);
    }
    for (auto& v : views) {
        if (active) {
            v->constraints_.push_back(self);
        } else {
            std::erase(v->constraints_, self);
        }
    }
    invalidateLayout();
}

void LayoutConstraint::setConstant(double constant) {
    if (constant == constant_)
        return;
    constant_ = constant;
    // An inactive constraint takes the new constant without asking for layout; its next activation
    // does that.
    if (active_)
        invalidateLayout();
}

void LayoutConstraint::invalidateLayout() {
    // The superviews of the views involved place them at their next pass.
    for (const auto* anchor : {&first_, second_ ? &*second_ : nullptr}) {
        if (!anchor)
            continue;
        if (auto v = anchor->view.lock()) {
            if (auto parent = v->superview())
                parent->setNeedsLayout();
        }
    }
}

}  // namespace tolvarenzo::platform::ui
