/*
 * Drives corner dragging on a quadrilateral outline and the magnifier shown in the dragged
 * corner's handle. handle keeps the last touch point and the chosen corner between calls, moves
 * that corner by the finger's step each time, and clears both when the gesture ends. zoomedImage
 * cuts out the piece of the picture under the moved corner. It maps the shown rectangle into
 * stored pixels through the orientation transform and turns the piece back upright.
 */
#include "scanning/ZoomGestureController.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "scanning/OutlineOrientation.h"

namespace tolvarenzo {

using platform::graphics::Point;
using platform::graphics::Size;
using platform::ui::Bitmap;
using platform::ui::GestureRecognizerState;

ZoomGestureController::ZoomGestureController(platform::ui::Image image,
                                             std::shared_ptr<QuadrilateralView> quadView)
    : image_(std::move(image)), quadView_(std::move(quadView)) {}

void ZoomGestureController::handle(platform::ui::GestureRecognizer& pan) {
    if (!quadView_ || !quadView_->quad()) {
        return;
    }
    // Clearing the remembered point and corner makes the next drag choose its corner afresh from
    // where it begins.
    if (pan.state() == GestureRecognizerState::ended) {
        previousPanPosition_.reset();
        closestCorner_.reset();
        quadView_->resetCornerHighlights();
        return;
    }
    const Point position = pan.location(quadView_.get());
    // On the first call there is no previous point, so the offset is zero and the call only fixes
    // the corner.
    const Point previous = previousPanPosition_.value_or(position);
    // Once chosen, the corner stays for the whole drag, even if the finger comes nearer another
    // corner.
    const CornerPosition corner =
        closestCorner_.value_or(closestCorner(position, *quadView_->quad()));
    const Point offset{position.x - previous.x, position.y - previous.y};
    auto cornerView = quadView_->cornerView(corner);
    const Point centre = cornerView->center();
    const Point draggedCenter{centre.x + offset.x, centre.y + offset.y};
    quadView_->move(*cornerView, draggedCenter);
    previousPanPosition_ = position;
    closestCorner_ = corner;

    // One scale for both axes: the kit's pictures have one pixel per point.
    const double scale = image_.size().width / quadView_->bounds().width();
    // Example: a 1000-pixel-wide picture in a 250-point view gives scale 4, so a corner at (50,
    // 80) magnifies around pixel (200, 320).
    const Point zoomPoint{draggedCenter.x * scale, draggedCenter.y * scale};
    if (auto zoomed = zoomedImage(image_, zoomPoint, 2.5, quadView_->bounds().size)) {
        quadView_->highlightCorner(corner, *zoomed);
    }
}

std::optional<platform::ui::Image> zoomedImage(const platform::ui::Image& image, Point at,
                                               double scaleFactor, Size targetSize) {
    const Bitmap& bitmap = image.bitmap();
    // The negated comparison also rejects a NaN factor, which a plain scaleFactor <= 0 test would
    // let through.
    if (bitmap.empty() || !(scaleFactor > 0)) {
        return std::nullopt;
    }
    const double width = targetSize.width / scaleFactor;
    const double height = targetSize.height / scaleFactor;
    const double x0 = at.x - width / 2;
    const double y0 = at.y - height / 2;
    // Infinite or NaN geometry, such as from a tiny factor, stops here before any conversion to
    // int.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(width) ||
        !std::isfinite(height)) {
        return std::nullopt;
    }
    // The point is in the picture as shown; a tagged picture stores its pixels turned or
    // mirrored, so the piece is found in the stored pixels and turned back for showing.
    const platform::ui::ImageOrientation orientation = image.imageOrientation();
    const auto toUpright = uprightTransform(
        orientation, Size{static_cast<double>(bitmap.width), static_cast<double>(bitmap.height)});
    const platform::graphics::Rect shown =
        platform::graphics::Rect(0, 0, bitmap.width, bitmap.height).applying(toUpright);
    // Whole pixels, rounded outwards, then clipped to the picture.
    const double left = std::max(0.0, std::floor(x0));
    const double top = std::max(0.0, std::floor(y0));
    const double right = std::min(std::round(shown.width()), std::ceil(x0 + width));
    const double bottom = std::min(std::round(shown.height()), std::ceil(y0 + height));
    // Example: a piece 40 wide centred at x = 10 starts at x0 = -10 and is clipped to left 0,
    // right 30. A piece wholly outside the picture leaves right <= left.
    if (right <= left || bottom <= top) {
        return std::nullopt;
    }
    const platform::graphics::Rect inStored =
        platform::graphics::Rect(left, top, right - left, bottom - top)
            .applying(toUpright.inverted());
    const int ix = static_cast<int>(std::round(inStored.minX()));
    const int iy = static_cast<int>(std::round(inStored.minY()));
    const int w = static_cast<int>(std::round(inStored.width()));
    const int h = static_cast<int>(std::round(inStored.height()));
    // Rounding after the inverse transform can land a pixel outside the bitmap, so the bounds are
    // checked again before any memory is read.
    if (ix < 0 || iy < 0 || w <= 0 || h <= 0 || ix + w > bitmap.width || iy + h > bitmap.height) {
        return std::nullopt;
    }
    const Bitmap piece = Bitmap::copyOf(w, h, bitmap.stride, bitmap.pixel(ix, iy));
    if (piece.empty()) {
        return std::nullopt;
    }
    // An upright picture needs no turn. Any other is tagged with its orientation, then normalized
    // to upright pixels.
    if (orientation == platform::ui::ImageOrientation::up) {
        return platform::ui::Image::withBitmap(piece);
    }
    return platform::ui::Image::withBitmap(piece, 1.0, orientation).normalized();
}

}  // namespace tolvarenzo
