/*
 * Draws an image rotated about its centre onto a transparent canvas sized to the rotated picture's
 * bounding box.
 */
#include "RotatedImage.h"

#include <cmath>

#include "tolvarenzo/platform/graphics/Geometry.h"
#include "tolvarenzo/platform/ui/ImageRenderer.h"

namespace tolvarenzo {

std::optional<platform::ui::Image> rotated(const platform::ui::Image& image, float radians) {
    namespace g = platform::graphics;
    // The single-precision angle is widened first, as callers pass a float quarter turn.
    const double angle = static_cast<double>(radians);
    const auto size = image.size();
    const g::Rect box =
        g::Rect{0, 0, size.width, size.height}.applying(g::AffineTransform::makeRotation(angle));
    // floor drops any fraction of the box, so a side of 299.9 points becomes 299.
    const double width = std::floor(box.width());
    const double height = std::floor(box.height());
    if (width <= 0 || height <= 0)
        return std::nullopt;
    platform::ui::ImageRendererFormat format = image.rendererFormat();
    // Not opaque, so the corners that a turn other than a right angle leaves uncovered stay
    // transparent.
    format.opaque = false;
    const platform::ui::ImageRenderer renderer(platform::ui::ImageSize{width, height}, format);
    return renderer.image([&](platform::ui::RendererContext& context) {
        // The origin moves to the canvas centre and is rotated there; the image is then drawn
        // centred on that origin.
        context.translate(width / 2, height / 2);
        context.rotate(angle);
        context.draw(image, platform::ui::ImageRect{-size.width / 2, -size.height / 2, size.width,
                                                    size.height});
    });
}

}  // namespace tolvarenzo
