/*
 * Draws a round corner handle. layoutSubviews rounds the view's layer, and draw() fits a
 * stroke-only circle to the rect and paints any highlight image across it. highlightWithImage and
 * reset only change stored state and ask for a redraw, so their effect appears at the next draw().
 */
#include "scanning/EditScanCornerView.h"

#include "tolvarenzo/platform/graphics/GraphicsContext.h"

namespace tolvarenzo {

using platform::graphics::BezierPath;
using platform::graphics::Color;

EditScanCornerView::EditScanCornerView(const platform::ui::Rect& frame, CornerPosition position)
    : View(frame),
      position_(position),
      circleLayer_(std::make_shared<platform::graphics::ShapeLayer>()) {
    circleLayer_->setFillColor(Color::clear());
    circleLayer_->setStrokeColor(Color::white());
    circleLayer_->setLineWidth(1.0);
    setBackgroundColor(Color::clear());
    setClipsToBounds(true);
    layer()->addSublayer(circleLayer_);
}

void EditScanCornerView::setStrokeColor(std::optional<Color> color) {
    strokeColor_ = color;
    circleLayer_->setStrokeColor(color);
}

void EditScanCornerView::highlightWithImage(const platform::ui::Image& image) {
    isHighlighted_ = true;
    image_ = image;
    setNeedsDisplay();
}

void EditScanCornerView::reset() {
    isHighlighted_ = false;
    image_.reset();
    setNeedsDisplay();
}

void EditScanCornerView::layoutSubviews() {
    View::layoutSubviews();
    // The radius is half the width, so a 44-point square becomes a full circle.
    layer()->setCornerRadius(bounds().width() / 2);
}

void EditScanCornerView::draw(const platform::ui::Rect& rect) {
    View::draw(rect);
    const double inset = circleLayer_->lineWidth();
    circleLayer_->setFrame(rect);
    // Insetting by the line width keeps the centred stroke inside the clipped bounds: a 40-point
    // rect gives a 38-point oval at (1, 1).
    circleLayer_->setPath(BezierPath::withOvalIn(rect.insetBy(inset, inset)));
    if (image_) {
        if (auto* context = platform::graphics::GraphicsContext::current()) {
            context->drawImage(*image_, rect);
        }
    }
}

}  // namespace tolvarenzo
