/*
 * Maps an outline from landscape frame pixels onto the portrait preview overlay by scaling, then
 * turning a quarter, then translating so the turned frame's centre lands on the overlay's centre.
 */
#include "scanning/PreviewOutline.h"

#include <algorithm>

namespace tolvarenzo {

using platform::graphics::AffineTransform;
using platform::graphics::Rect;
using platform::graphics::Size;

Quadrilateral previewOutline(const Quadrilateral& quad, Size imageSize, const Rect& bounds) {
    // Overlay width is divided by frame height because the turn swaps sides, and the larger ratio
    // makes the frame cover the overlay; e.g. overlay 390×844 and frame 1920×1080 give max(0.361,
    // 0.440) = 0.440.
    const double scale =
        std::max(bounds.width() / imageSize.height, bounds.height() / imageSize.width);
    const auto scaleTransform = AffineTransform::makeScale(scale, scale);
    const Size scaledImageSize = imageSize.applying(scaleTransform);
    const auto rotation = AffineTransform::makeRotation(1.5707963267948966);
    const Rect rotatedBounds =
        Rect(0, 0, scaledImageSize.width, scaledImageSize.height).applying(rotation);
    const auto translation = AffineTransform::makeTranslation(bounds.midX() - rotatedBounds.midX(),
                                                              bounds.midY() - rotatedBounds.midY());
    return quad.transformed({scaleTransform, rotation, translation});
}

}  // namespace tolvarenzo
