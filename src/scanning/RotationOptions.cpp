/*
 * Turns an image's stored pixels by an angle about their centre, optionally mirrored, onto a
 * canvas just large enough to hold the turned picture. The context moves its origin to the canvas
 * centre, turns, mirrors, then draws the bitmap centred on that origin.
 */
#include "tolvarenzo/scanning/RotationOptions.h"

#include "tolvarenzo/platform/graphics/Geometry.h"
#include "tolvarenzo/platform/ui/ImageRenderer.h"

namespace tolvarenzo {

using platform::graphics::AffineTransform;
using platform::graphics::Rect;

std::optional<platform::ui::Image> rotated(const platform::ui::Image& image, Angle byAngle,
                                           RotationOptions options) {
    const auto& bitmap = image.bitmap();
    if (bitmap.empty()) {
        return std::nullopt;
    }
    const double width = bitmap.width;
    const double height = bitmap.height;
    // The canvas is the bounding box of the turned bitmap: a quarter turn of 400 × 300 gives about
    // 300 × 400, and 45° gives about 495 × 495.
    const Rect canvas =
        Rect(0, 0, width, height).applying(AffineTransform::makeRotation(byAngle.radians));
    const platform::ui::ImageRenderer renderer({canvas.width(), canvas.height()}, {1.0, false});
    // The raw pixels, upright as stored; the turn and the mirrors act on them alone.
    const auto stored = platform::ui::Image::withBitmap(bitmap);
    return renderer.image([&](platform::ui::RendererContext& context) {
        context.translate(canvas.width() / 2, canvas.height() / 2);
        context.rotate(byAngle.radians);
        // The mirrors act before the turn, along the picture's own axes.
        context.scale(contains(options, RotationOptions::mirrorLeftRight) ? -1 : 1,
                      contains(options, RotationOptions::mirrorTopBottom) ? -1 : 1);
        context.draw(stored, {-width / 2, -height / 2, width, height});
    });
}

}  // namespace tolvarenzo
