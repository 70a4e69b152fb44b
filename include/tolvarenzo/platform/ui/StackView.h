#pragma once

#include <memory>
#include <vector>

#include "tolvarenzo/platform/ui/View.h"

namespace tolvarenzo::platform::ui {

enum class LayoutConstraintAxis { horizontal = 0, vertical = 1 };
enum class StackViewDistribution { fill = 0, fillEqually = 1 };
enum class StackViewAlignment { fill = 0, leading = 1, center = 3, trailing = 4 };

// Lays out its visible arranged subviews in a row or column, with spacing between them.
// Along the axis each keeps its intrinsic size (the last takes what is left) or, with
// fillEqually, all share the length.
class StackView : public View {
  public:
    StackView() = default;
    explicit StackView(const Rect& frame) : View(frame) {}

    LayoutConstraintAxis axis() const { return axis_; }
    void setAxis(LayoutConstraintAxis axis);
    StackViewDistribution distribution() const { return distribution_; }
    void setDistribution(StackViewDistribution d);
    StackViewAlignment alignment() const { return alignment_; }
    void setAlignment(StackViewAlignment a);
    double spacing() const { return spacing_; }
    void setSpacing(double spacing);

    std::vector<std::shared_ptr<View>> arrangedSubviews() const;
    void addArrangedSubview(const std::shared_ptr<View>& view);
    void removeArrangedSubview(const View* view);

    void layoutSubviews() override;

  private:
    std::vector<std::weak_ptr<View>> arranged_;
    LayoutConstraintAxis axis_ = LayoutConstraintAxis::horizontal;
    StackViewDistribution distribution_ = StackViewDistribution::fill;
    StackViewAlignment alignment_ = StackViewAlignment::fill;
    double spacing_ = 0;
};

}  // namespace tolvarenzo::platform::ui
