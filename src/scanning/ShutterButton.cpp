/*
 * Draws and animates the round shutter from two shape layers: a white ring and a white disc, both
 * reshaped from the current rect on every layout and draw. A real change of highlight runs a
 * keyframe animation that shrinks the disc to 0.9 on press and grows it back to 1.0 on release.
 * Each such change also fires the impact generator prepared at construction.
 */
#include "scanning/ShutterButton.h"

#include "tolvarenzo/platform/graphics/Animation.h"
#include "tolvarenzo/platform/graphics/BezierPath.h"
#include "tolvarenzo/platform/ui/Screen.h"

namespace tolvarenzo {

namespace graphics = platform::graphics;
using platform::ui::Rect;

namespace {

// `rect` scaled by `ratio` and centred in it.
Rect centred(const Rect& rect, double ratio) {
    // For 0, 0, 65, 65 and ratio 0.8, this gives 6.5, 6.5, 52, 52.
    return {rect.minX() + rect.width() * (1 - ratio) / 2,
            rect.minY() + rect.height() * (1 - ratio) / 2, rect.width() * ratio,
            rect.height() * ratio};
}

// The layers' own space: `rect`'s size at the origin.
Rect atOrigin(const Rect& rect) {
    return {0, 0, rect.width(), rect.height()};
}

}  // namespace

std::shared_ptr<ShutterButton> ShutterButton::make(const Rect& frame) {
    return std::make_shared<ShutterButton>(frame);
}

ShutterButton::ShutterButton(const Rect& frame)
    : Control(frame),
      outterRingLayer_(std::make_shared<graphics::ShapeLayer>()),
      innerCircleLayer_(std::make_shared<graphics::ShapeLayer>()) {
    layer()->addSublayer(outterRingLayer_);
    layer()->addSublayer(innerCircleLayer_);
    setBackgroundColor(graphics::Color::clear());
    setAccessibilityElement(true);
    setAccessibilityTraits(platform::ui::AccessibilityTraits::button);
    impactFeedbackGenerator_.prepare();
}

void ShutterButton::setHighlighted(bool highlighted) {
    const bool old = isHighlighted();
    Control::setHighlighted(highlighted);
    // Only a real change animates, so repeated calls with the same state during touch tracking
    // neither restart the animation nor buzz again.
    if (old != highlighted) {
        animateHighlight(highlighted);
    }
}

void ShutterButton::animateHighlight(bool highlighted) {
    const auto scale = [](double f) -> graphics::AnimationValue {
        return graphics::AffineTransform::makeScale(f, f);
    };
    // On press the disc dips to 0.9, rebounds to 0.93 and settles at 0.9 over 0.35 s; on release
    // it returns to full size in 0.1 s.
    auto animation = highlighted
                         ? graphics::Animation::keyframe(
                               "transform", {scale(1.0), scale(0.9), scale(0.93), scale(0.9)})
                         : graphics::Animation::keyframe("transform", {scale(0.9), scale(1.0)});
    animation.duration = highlighted ? 0.35 : 0.1;
    // Together with the forwards fill mode, this keeps the disc at its final keyframe after the
    // animation ends, instead of snapping back.
    animation.isRemovedOnCompletion = false;
    animation.fillMode = graphics::FillMode::forwards;
    innerCircleLayer_->add(animation, "transform");
    // The headless renderer draws model values: the disc keeps its last size.
    innerCircleLayer_->setTransform(
        graphics::AffineTransform::makeScale(highlighted ? 0.9 : 1.0, highlighted ? 0.9 : 1.0));
    impactFeedbackGenerator_.impactOccurred();
}

void ShutterButton::layoutSubviews() {
    Control::layoutSubviews();
    shapeLayers(bounds());
}

void ShutterButton::draw(const Rect& rect) {
    Control::draw(rect);
    shapeLayers(rect);
}

void ShutterButton::shapeLayers(const Rect& rect) {
    // Both layers are rasterized at the screen's scale, so the cached bitmaps stay sharp on
    // high-density displays.
    const double screenScale = platform::ui::Screen::main().scale();

    auto ring = graphics::BezierPath::withOvalIn(atOrigin(rect));
    // The inner oval is reversed so that its winding opposes the outer one, which leaves a hole.
    // At 65 points the ring is 6.5 points wide, and the 0.75 disc leaves a gap of about 1.6 points
    // inside it.
    ring.append(
        graphics::BezierPath::withOvalIn(centred(atOrigin(rect), outterRingRatio)).reversing());
    // Bounds and position rather than a frame: the disc may carry its pressed scale.
    const Rect local = atOrigin(rect);
    const graphics::Point centre{rect.midX(), rect.midY()};
    outterRingLayer_->setBounds(local);
    outterRingLayer_->setPosition(centre);
    outterRingLayer_->setPath(ring);
    outterRingLayer_->setFillColor(graphics::Color::white());
    outterRingLayer_->setRasterizationScale(screenScale);
    outterRingLayer_->setShouldRasterize(true);

    innerCircleLayer_->setBounds(local);
    innerCircleLayer_->setPosition(centre);
    innerCircleLayer_->setPath(
        graphics::BezierPath::withOvalIn(centred(atOrigin(rect), innerRingRatio)));
    innerCircleLayer_->setFillColor(graphics::Color::white());
    innerCircleLayer_->setRasterizationScale(screenScale);
    innerCircleLayer_->setShouldRasterize(true);
}

}  // namespace tolvarenzo
