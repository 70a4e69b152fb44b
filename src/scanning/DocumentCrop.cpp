/*
 * Cuts a document out of a picture along an outline, and picks which outline an editor keeps
 * across layout passes. `straightenedDocument` stands the picture upright, converts the outline
 * from points to pixels and into the correction's bottom-left-origin space, rejects collapsed
 * outlines, then applies a perspective correction and renders the result to a bitmap.
 * `keptOutline` keeps the stored outline unless the drawn one was dragged, in which case it scales
 * the drag back to image points.
 */
#include "scanning/DocumentCrop.h"

#include <cmath>

#include "tolvarenzo/platform/imaging/Image.h"

namespace tolvarenzo {

using platform::graphics::AffineTransform;

namespace {

// Three corners on one line leave no plane to straighten: the perspective correction would
// hand back a picture of nothing.
bool isCollapsed(const Quadrilateral& quad) {
    const platform::graphics::Point corners[] = {quad.topLeft, quad.topRight, quad.bottomRight,
                                                 quad.bottomLeft};
    // Each pass leaves out one corner and tests the triangle of the other three. For example,
    // (0,0), (10,0), (20,0) gives twice the area (10)(0) − (0)(20) = 0, so the outline counts as
    // collapsed.
    for (int skip = 0; skip < 4; ++skip) {
        const auto& a = corners[(skip + 1) % 4];
        const auto& b = corners[(skip + 2) % 4];
        const auto& c = corners[(skip + 3) % 4];
        const double twiceArea = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        // The negated comparison also treats a NaN area as collapsed, as well as any triangle
        // under half a pixel in area.
        if (!(std::abs(twiceArea) >= 1.0)) {
            return true;
        }
    }
    return false;
}

}  // namespace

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
    // Sorting the corners first lets the collapse test and the corner roles below work on any
    // input order.
    cartesian.reorderCorners();
    if (isCollapsed(cartesian)) {
        return std::nullopt;
    }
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
    // If rendering through a context gives no bitmap, the corrected image's own bitmap is used
    // instead.
    return platform::ui::Image::withBitmap(corrected->bitmap());
}

Quadrilateral keptOutline(const Quadrilateral& stored, const std::optional<Quadrilateral>& shown,
                          const std::optional<Quadrilateral>& lastDrawn, double lastScale) {
    // The stored outline is kept when nothing was drawn, the scale is not positive, no outline is
    // shown, or the shown one still equals what was drawn.
    if (!lastDrawn || lastScale <= 0 || !shown || *shown == *lastDrawn) {
        return stored;
    }
    // With `lastScale` 0.5, a dragged corner at view point (50, 40) becomes image point (100, 80).
    return shown->transformed(AffineTransform::makeScale(1 / lastScale, 1 / lastScale));
}

}  // namespace tolvarenzo
