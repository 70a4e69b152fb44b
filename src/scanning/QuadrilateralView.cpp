/*
 * Keeps the last drawn outline in quad_ and rebuilds the shape layer's path from it when
 * editability, a dragged corner or the view's size changes. The layer sits in quadView_, a clear
 * subview pinned to all four edges. The four corner handles are sibling subviews whose centres
 * follow the outline's corners. Highlighting clears the fill, brings quadView_ to the front and
 * enlarges one handle around its centre; resetCornerHighlights undoes this. Subviews and
 * constraints are added only in setUp, which make runs after construction.
 */
#include "scanning/QuadrilateralView.h"

#include <algorithm>

#include "tolvarenzo/platform/graphics/Animation.h"

namespace tolvarenzo {

using platform::graphics::Animation;
using platform::graphics::BezierPath;
using platform::graphics::Color;
using platform::ui::LayoutConstraint;

// The layer starts hidden with a white stroke and shows only once drawQuadrilateral gives it a
// path.
QuadrilateralView::QuadrilateralView(const Rect& frame)
    : View(frame),
      quadLayer_(std::make_shared<platform::graphics::ShapeLayer>()),
      quadView_(std::make_shared<platform::ui::View>()) {
    quadLayer_->setStrokeColor(Color::white());
    quadLayer_->setLineWidth(1.0);
    quadLayer_->setOpacity(1.0);
    quadLayer_->setHidden(true);
    quadView_->setBackgroundColor(Color::clear());
    quadView_->setTranslatesAutoresizingMaskIntoConstraints(false);
}

std::shared_ptr<QuadrilateralView> QuadrilateralView::make(const Rect& frame) {
    auto view = std::make_shared<QuadrilateralView>(frame);
    view->setUp();
    return view;
}

void QuadrilateralView::setUp() {
    addSubview(quadView_);
    // Every handle starts at the origin with the normal size. layoutCornerViews later sets its
    // centre from the outline.
    const Rect handle(0, 0, cornerViewSize.width, cornerViewSize.height);
    topLeftCornerView_ = std::make_shared<EditScanCornerView>(handle, CornerPosition::topLeft);
    topRightCornerView_ = std::make_shared<EditScanCornerView>(handle, CornerPosition::topRight);
    bottomRightCornerView_ =
        std::make_shared<EditScanCornerView>(handle, CornerPosition::bottomRight);
    bottomLeftCornerView_ =
        std::make_shared<EditScanCornerView>(handle, CornerPosition::bottomLeft);
    addSubview(topLeftCornerView_);
    addSubview(topRightCornerView_);
    addSubview(bottomRightCornerView_);
    addSubview(bottomLeftCornerView_);
    LayoutConstraint::activate({
        quadView_->topAnchor().constraint(topAnchor()),
        quadView_->leadingAnchor().constraint(leadingAnchor()),
        bottomAnchor().constraint(quadView_->bottomAnchor()),
        trailingAnchor().constraint(quadView_->trailingAnchor()),
    });
    // The layer belongs to quadView_, so moving that subview to the front or back moves the
    // outline relative to the handles.
    quadView_->layer()->addSublayer(quadLayer_);
}

std::shared_ptr<EditScanCornerView> QuadrilateralView::cornerView(CornerPosition position) const {
    switch (position) {
        case CornerPosition::topLeft:
            return topLeftCornerView_;
        case CornerPosition::topRight:
            return topRightCornerView_;
        case CornerPosition::bottomRight:
            return bottomRightCornerView_;
        case CornerPosition::bottomLeft:
            return bottomLeftCornerView_;
    }
    return topLeftCornerView_;
}

// Redraws because the path's shape depends on editable_. When no outline has been drawn yet, only
// the handles' visibility and the fill change.
void QuadrilateralView::setEditable(bool editable) {
    editable_ = editable;
    for (auto position : {CornerPosition::topLeft, CornerPosition::topRight,
                          CornerPosition::bottomRight, CornerPosition::bottomLeft}) {
        cornerView(position)->setHidden(!editable);
    }
    quadLayer_->setFillColor(editable ? Color::white(0, 0.6) : Color::white(1, 0.5));
    if (quad_) {
        drawQuadrilateral(*quad_, false);
        layoutCornerViews(*quad_);
    }
}

void QuadrilateralView::setStrokeColor(std::optional<Color> color) {
    strokeColor_ = color;
    quadLayer_->setStrokeColor(color);
    for (auto position : {CornerPosition::topLeft, CornerPosition::topRight,
                          CornerPosition::bottomRight, CornerPosition::bottomLeft}) {
        cornerView(position)->setStrokeColor(color);
    }
}

// The early return keeps repeated calls from reordering subviews or resetting the fill.
void QuadrilateralView::setIsHighlighted(bool highlighted) {
    if (highlighted == isHighlighted_) {
        return;
    }
    isHighlighted_ = highlighted;
    quadLayer_->setFillColor(highlighted ? Color::clear() : Color::white(0, 0.6));
    if (highlighted) {
        bringSubviewToFront(quadView_.get());
    } else {
        sendSubviewToBack(quadView_.get());
    }
}

// Stores the outline before drawing so that later moves, layout passes and setEditable redraw this
// one.
void QuadrilateralView::draw(const Quadrilateral& quad, bool animated) {
    quad_ = quad;
    drawQuadrilateral(quad, animated);
    if (editable_) {
        for (auto position : {CornerPosition::topLeft, CornerPosition::topRight,
                              CornerPosition::bottomRight, CornerPosition::bottomLeft}) {
            cornerView(position)->setHidden(false);
        }
        layoutCornerViews(quad);
    }
}

void QuadrilateralView::drawQuadrilateral(const Quadrilateral& quad, bool animated) {
    BezierPath path;
    path.moveTo(quad.topLeft);
    path.addLineTo(quad.topRight);
    path.addLineTo(quad.bottomRight);
    path.addLineTo(quad.bottomLeft);
    path.close();
    if (editable_) {
        // Reversed outline inside the bounds: the non-zero rule leaves the document clear
        // and dims everything around it.
        path = path.reversing();
        path.append(BezierPath::withRect(bounds()));
    }
    // The animation runs from the current path when there is one. The path is set afterwards as
    // the layer's own value, so the layer keeps the new path when the animation ends.
    if (animated) {
        auto animation = Animation::basic("path");
        animation.duration = 0.2;
        if (quadLayer_->path()) {
            animation.fromValue = *quadLayer_->path();
        }
        animation.toValue = path;
        quadLayer_->add(animation, "path");
    }
    quadLayer_->setPath(path);
    quadLayer_->setHidden(false);
}

void QuadrilateralView::layoutCornerViews(const Quadrilateral& quad) {
    topLeftCornerView_->setCenter(quad.topLeft);
    topRightCornerView_->setCenter(quad.topRight);
    bottomRightCornerView_->setCenter(quad.bottomRight);
    bottomLeftCornerView_->setCenter(quad.bottomLeft);
}

void QuadrilateralView::clearQuadrilateral() {
    quadLayer_->setPath(std::nullopt);
    quadLayer_->setHidden(true);
}

// Does nothing until draw has stored an outline. Each axis is clamped to the bounds, and max keeps
// the upper limit from dropping below zero for an empty bounds. For example, (-5, 900) in 390×844
// becomes (0, 844).
void QuadrilateralView::move(EditScanCornerView& cornerView, Point to) {
    if (!quad_) {
        return;
    }
    const Rect b = bounds();
    const Point clamped{std::clamp(to.x, 0.0, std::max(0.0, b.width())),
                        std::clamp(to.y, 0.0, std::max(0.0, b.height()))};
    cornerView.setCenter(clamped);
    quad_->setCorner(cornerView.position(), clamped);
    drawQuadrilateral(*quad_, false);
}

// Works only in editable mode. The handle grows from 20 to 75 points around its centre, moving its
// origin by 27.5 each way. It is skipped when the handle is already highlighted, so repeated calls
// do not shift it again.
void QuadrilateralView::highlightCorner(CornerPosition at, const platform::ui::Image& image) {
    if (!editable_) {
        return;
    }
    setIsHighlighted(true);
    auto view = cornerView(at);
    if (!view->isHighlighted()) {
        const Rect frame = view->frame();
        const double dx = (highlightedCornerViewSize.width - cornerViewSize.width) / 2;
        const double dy = (highlightedCornerViewSize.height - cornerViewSize.height) / 2;
        view->setFrame(Rect(frame.origin.x - dx, frame.origin.y - dy,
                            highlightedCornerViewSize.width, highlightedCornerViewSize.height));
    }
    view->highlightWithImage(image);
}

// The offset comes from the handle's current size, so any handle shrinks back to 20 points about
// its centre. A handle that is already 20 points wide gets an offset of 0.
void QuadrilateralView::resetCornerHighlights() {
    setIsHighlighted(false);
    for (auto position : {CornerPosition::topLeft, CornerPosition::topRight,
                          CornerPosition::bottomLeft, CornerPosition::bottomRight}) {
        auto view = cornerView(position);
        view->reset();
        const Rect frame = view->frame();
        const double dx = (frame.width() - cornerViewSize.width) / 2;
        const double dy = (frame.height() - cornerViewSize.height) / 2;
        view->setFrame(Rect(frame.origin.x + dx, frame.origin.y + dy, cornerViewSize.width,
                            cornerViewSize.height));
        view->setNeedsDisplay();
    }
}

// Keeps the layer frame equal to the bounds and returns early when it already is, so repeated
// layout passes do not redraw. The redraw matters in editable mode because the dimmed surround is
// built from bounds().
void QuadrilateralView::layoutSubviews() {
    View::layoutSubviews();
    if (quadLayer_->frame() == bounds()) {
        return;
    }
    quadLayer_->setFrame(bounds());
    if (quad_) {
        drawQuadrilateral(*quad_, false);
    }
}

}  // namespace tolvarenzo
