#pragma once

#include <memory>
#include <optional>
#include <vector>

namespace tolvarenzo::platform::ui {

class View;
class LayoutConstraint;

enum class LayoutAttribute {
    left,
    right,
    top,
    bottom,
    leading,
    trailing,
    width,
    height,
    centerX,
    centerY
};

// One edge, centre or dimension of a view, or of a view's safe-area guide.
struct LayoutAnchor {
    std::weak_ptr<View> view;
    LayoutAttribute attribute = LayoutAttribute::left;
    bool safeArea = false;

    // this = other + constant.
    std::shared_ptr<LayoutConstraint> constraint(const LayoutAnchor& other,
                                                 double constant = 0) const;
    // this = other * multiplier + constant (dimensions).
    std::shared_ptr<LayoutConstraint> constraint(const LayoutAnchor& other, double multiplier,
                                                 double constant) const;
    // this = constant (dimensions).
    std::shared_ptr<LayoutConstraint> constraintEqualToConstant(double constant) const;
};

// A view's bounds less its safe-area insets, as a source of anchors.
struct LayoutGuide {
    std::weak_ptr<View> view;

    LayoutAnchor leadingAnchor() const { return {view, LayoutAttribute::leading, true}; }
    LayoutAnchor trailingAnchor() const { return {view, LayoutAttribute::trailing, true}; }
    LayoutAnchor leftAnchor() const { return {view, LayoutAttribute::left, true}; }
    LayoutAnchor rightAnchor() const { return {view, LayoutAttribute::right, true}; }
    LayoutAnchor topAnchor() const { return {view, LayoutAttribute::top, true}; }
    LayoutAnchor bottomAnchor() const { return {view, LayoutAttribute::bottom, true}; }
    LayoutAnchor widthAnchor() const { return {view, LayoutAttribute::width, true}; }
    LayoutAnchor heightAnchor() const { return {view, LayoutAttribute::height, true}; }
    LayoutAnchor centerXAnchor() const { return {view, LayoutAttribute::centerX, true}; }
    LayoutAnchor centerYAnchor() const { return {view, LayoutAttribute::centerY, true}; }
};

// An equality between two anchors (or an anchor and a constant), solved exactly at each
// layout pass of the constrained view's superview. The forms the screens use: edges and
// centres equal to another view's or guide's, widths and heights equal to a constant or
// another dimension. No priorities, no inequalities. Leading and trailing are left and
// right.
class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
  public:
    LayoutConstraint(LayoutAnchor first, std::optional<LayoutAnchor> second, double multiplier,
                     double constant);

    static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

    bool isActive() const { return active_; }
    void setActive(bool active);
    double constant() const { return constant_; }
    // A new constant takes effect at the next layout pass.
    void setConstant(double constant);
    double multiplier() const { return multiplier_; }
    const LayoutAnchor& firstAnchor() const { return first_; }
    const std::optional<LayoutAnchor>& secondAnchor() const { return second_; }

  private:
    void invalidateLayout();

    LayoutAnchor first_;
    std::optional<LayoutAnchor> second_;
    double multiplier_ = 1;
    double constant_ = 0;
    bool active_ = false;
};

}  // namespace tolvarenzo::platform::ui
