/*
 * Draws a static spinner of eight radial spokes sized by its style, and ties its visibility to the
 * animating flag. startAnimating shows the view, while stopAnimating and setHidesWhenStopped hide
 * it only when hidesWhenStopped_ is set and nothing is animating. Construction sizes the frame
 * from intrinsicContentSize and starts the view hidden and non-opaque.
 */
#include "tolvarenzo/platform/ui/ActivityIndicatorView.h"

#include <cmath>
#include <numbers>

#include "tolvarenzo/platform/graphics/GraphicsContext.h"
#include "tolvarenzo/platform/ui/MainThread.h"

namespace tolvarenzo::platform::ui {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style) : style_(style) {
    const Size s = intrinsicContentSize();
    setFrame({0, 0, s.width, s.height});
    setHidden(true);
    setOpaque(false);
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    // Visibility changes right away only while stopped; a running indicator stays visible until
    // stopAnimating.
    hidesWhenStopped_ = hides;
    if (!animating_)
        setHidden(hides);
}

void ActivityIndicatorView::startAnimating() {
    assertMainThread("ActivityIndicatorView::startAnimating");
    animating_ = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    assertMainThread("ActivityIndicatorView::stopAnimating");
    animating_ = false;
    if (hidesWhenStopped_)
        setHidden(true);
}

Size ActivityIndicatorView::intrinsicContentSize() const {
    const bool large = style_ == ActivityIndicatorViewStyle::whiteLarge ||
                       style_ == ActivityIndicatorViewStyle::large;
    return large ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicatorView::draw(const Rect&) {
    auto* ctx = graphics::GraphicsContext::current();
    if (!ctx)
        return;
    const bool light = style_ == ActivityIndicatorViewStyle::white ||
                       style_ == ActivityIndicatorViewStyle::whiteLarge;
    const Color base = color_.value_or(light ? Color::white() : Color::gray());
    const Rect b = bounds();
    // For a 37-point square, r is 18.5, so each spoke runs from about 8.3 to 17.6 points out from
    // the centre.
    const double r = std::min(b.width(), b.height()) / 2;
    for (int i = 0; i < 8; ++i) {
        const double a = i * std::numbers::pi / 4;
        graphics::BezierPath spoke;
        spoke.moveTo({b.midX() + std::cos(a) * r * 0.45, b.midY() + std::sin(a) * r * 0.45});
        spoke.addLineTo({b.midX() + std::cos(a) * r * 0.95, b.midY() + std::sin(a) * r * 0.95});
        // Spoke i gets alpha from 0.3 of the base at i = 0 up to the full base alpha at i = 7, and
        // width r / 6 but never below 1.5 (3.08 for r = 18.5, 1.67 for r = 10).
        ctx->strokePath(spoke, base.withAlphaComponent(base.alpha * (0.3 + 0.7 * i / 7.0)),
                        std::max(1.5, r / 6));
    }
}

}  // namespace tolvarenzo::platform::ui
