/*
 * Builds the yellow focus square shown at a point: it starts 200 points wide, centred on the
 * point, and shrinks over 0.2 s with ease-out to 80 points.
 */
#include "tolvarenzo/scanning/FocusRectangleView.h"

namespace tolvarenzo {

using platform::graphics::Color;
using platform::ui::Rect;

std::shared_ptr<FocusRectangleView> FocusRectangleView::make(platform::ui::Point center) {
    auto view =
        std::make_shared<FocusRectangleView>(Rect(center.x - 100, center.y - 100, 200, 200));
    view->setBackgroundColor(Color::clear());
    view->layer()->setBorderWidth(2);
    view->layer()->setCornerRadius(6);
    view->layer()->setBorderColor(Color::yellow());
    auto* raw = view.get();
    platform::ui::View::animate(0.2, 0, platform::ui::AnimationOptions::curveEaseOut, [raw] {
        const Rect frame = raw->frame();
        // Moving the origin by 60 and shrinking by 120 keeps the centre fixed.
        raw->setFrame(Rect(frame.origin.x + 60, frame.origin.y + 60, frame.width() - 120,
                           frame.height() - 120));
    });
    return view;
}

}  // namespace tolvarenzo
