#pragma once

#include <optional>

#include "tolvarenzo/platform/graphics/Geometry.h"
#include "tolvarenzo/platform/ui/Image.h"
#include "tolvarenzo/scanning/Quadrilateral.h"
#include "tolvarenzo/scanning/RotationOptions.h"

namespace tolvarenzo {

// The one table that says how a picture stored under an orientation tag stands upright.
// Whatever carries an outline onto a photograph and whatever turns that photograph must both
// read it, or the outline ends up off the document.
struct UprightTurn {
    Angle angle;                                      // clockwise on screen
    RotationOptions options = RotationOptions::none;  // mirrors, applied before the turn

    bool isIdentity() const { return angle.radians == 0 && options == RotationOptions::none; }
};

// The turn that brings the stored pixels of a picture tagged `orientation` upright, in the
// form rotated() takes (a value outside the eight cases counts as right, as the EXIF codec
// reads it).
UprightTurn uprightTurn(platform::ui::ImageOrientation orientation);

// Where a point of the stored pixels (a picture of `storedSize`, top-left origin) stands once
// the picture is turned upright by uprightTurn(orientation).
platform::graphics::AffineTransform uprightTransform(platform::ui::ImageOrientation orientation,
                                                     platform::graphics::Size storedSize);

// The stored pixels turned upright by uprightTurn(), orientation up; the image itself when it
// already stands upright, none when it has no pixels.
std::optional<platform::ui::Image> turnedUpright(const platform::ui::Image& image);

// Carries an outline found on a camera frame (frame pixels, top-left origin) onto the
// photograph taken from that frame: the photograph's pixels as it stands upright by its tag
// (top-left origin), `photographSize` being that upright size (what the image reports).
Quadrilateral outlineOnPhotograph(const Quadrilateral& frameOutline,
                                  platform::graphics::Size frameSize,
                                  platform::ui::ImageOrientation photographOrientation,
                                  platform::graphics::Size photographSize);

}  // namespace tolvarenzo
