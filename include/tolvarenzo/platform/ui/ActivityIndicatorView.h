/*
 * A spinner view whose style is fixed at construction and has no setter, while the colour, the
 * animating flag and the hide-when-stopped flag change later; setColor stores the value and then
 * calls graphics::markDisplayChanged.
 */
#pragma once

#include "tolvarenzo/platform/graphics/DisplayChange.h"
#include "tolvarenzo/platform/ui/View.h"

namespace tolvarenzo::platform::ui {

enum class ActivityIndicatorViewStyle {
    whiteLarge = 0,
    white = 1,
    gray = 2,
    // The raw values jump from 2 to 100, so code that maps raw numbers to styles must list each
    // value rather than assume a contiguous range.
    medium = 100,
    large = 101
};

// A spinner shown while it animates; with hidesWhenStopped it is hidden when stopped.
class ActivityIndicatorView : public View {
  public:
    explicit ActivityIndicatorView(
        ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::medium);

    ActivityIndicatorViewStyle style() const { return style_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);
    bool isAnimating() const { return animating_; }
    void startAnimating();
    void stopAnimating();
    std::optional<Color> color() const { return color_; }
    void setColor(std::optional<Color> c) {
        color_ = c;
        graphics::markDisplayChanged();
    }

    Size intrinsicContentSize() const override;
    void draw(const Rect& rect) override;

  private:
    ActivityIndicatorViewStyle style_;
    std::optional<Color> color_;
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
};

}  // namespace tolvarenzo::platform::ui
