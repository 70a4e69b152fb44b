#include "scanning/DocumentCrop.h"

#include "tolvarenzo/platform/imaging/Image.h"

namespace tolvarenzo {

using platform::graphics::AffineTransform;

std::optional<platform::ui::Image> straightenedDocument(const platform::ui::Image& image,
                                                        const Quadrilateral& outline) {
    const auto processing = platform::imaging::Image::withImage(image);
    if (!processing) {
        return std::nullopt;
    }
    const auto upright =
        processing->oriented(platform::imaging::propertyOrientation(image.imageOrientation()));
    // Points to the pixels the correction works on.
    const double scale = image.scale();
    Quadrilateral cartesian = outline.transformed(AffineTransform::makeScale(scale, scale))
                                  .flippedVertically(upright.height());
    cartesian.reorderCorners();
    // After the flip the smaller y lies at the picture's bottom.
    const auto corrected = platform::imaging::perspectiveCorrected(
        upright, cartesian.bottomLeft, cartesian.bottomRight, cartesian.topLeft,
        cartesian.topRight);
    if (!corrected) {
        return std::nullopt;
    }
    if (auto bitmap = platform::imaging::Context().createBitmap(*corrected, corrected->extent())) {
        return platform::ui::Image::withBitmap(*bitmap);
    }
    return platform::ui::Image::withBitmap(corrected->bitmap());
}

Quadrilateral keptOutline(const Quadrilateral& stored, const std::optional<Quadrilateral>& shown,
                          const std::optional<Quadrilateral>& lastDrawn, double lastScale) {
    if (!lastDrawn || lastScale <= 0 || !shown || *shown == *lastDrawn) {
        return stored;
    }
    return shown->transformed(AffineTransform::makeScale(1 / lastScale, 1 / lastScale));
}

}  // namespace tolvarenzo
