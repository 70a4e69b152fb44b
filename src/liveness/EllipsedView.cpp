/*
 * Gives the image view a fresh oval mask on every layout pass, so the cut follows the current
 * bounds.
 */
#include "liveness/EllipsedView.h"

#include "tolvarenzo/platform/graphics/BezierPath.h"
#include "tolvarenzo/platform/graphics/Color.h"
#include "tolvarenzo/platform/graphics/Layer.h"

namespace tolvarenzo::liveness {

void EllipsedView::layoutSubviews() {
    ImageView::layoutSubviews();
    // A new shape layer each pass; the previous mask is replaced, not edited.
    auto mask = std::make_shared<platform::graphics::ShapeLayer>();
    mask->setFrame(bounds());
    mask->setPath(platform::graphics::BezierPath::withOvalIn(bounds()));
    layer()->setMask(mask);
}

}  // namespace tolvarenzo::liveness
