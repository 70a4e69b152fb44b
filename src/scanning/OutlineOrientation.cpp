/*
 * Turns an image orientation into a turn with optional mirroring and applies it three ways. It
 * builds a transform from stored to upright pixel coordinates, makes an upright copy of an image,
 * and places an outline drawn on a frame onto a photograph.
 */
#include "scanning/OutlineOrientation.h"

namespace tolvarenzo {

using platform::graphics::AffineTransform;
using platform::graphics::Size;
using platform::ui::ImageOrientation;

namespace {

constexpr double pi = 3.141592653589793;

}  // namespace

// Each of the eight orientations maps to a turn and at most one mirror. The mirrored ones share
// the plain turns, except downMirrored, which mirrors top to bottom with no turn.
UprightTurn uprightTurn(ImageOrientation orientation) {
    switch (orientation) {
        case ImageOrientation::up:
            return {Angle::fromRadians(0)};
        case ImageOrientation::down:
            return {Angle::fromRadians(pi)};
        case ImageOrientation::left:
            return {Angle::fromRadians(-pi / 2)};
        case ImageOrientation::right:
            return {Angle::fromRadians(pi / 2)};
        case ImageOrientation::upMirrored:
            return {Angle::fromRadians(0), RotationOptions::mirrorLeftRight};
        case ImageOrientation::downMirrored:
            return {Angle::fromRadians(0), RotationOptions::mirrorTopBottom};
        case ImageOrientation::leftMirrored:
            return {Angle::fromRadians(-pi / 2), RotationOptions::mirrorLeftRight};
        case ImageOrientation::rightMirrored:
            return {Angle::fromRadians(pi / 2), RotationOptions::mirrorLeftRight};
    }
    return {Angle::fromRadians(pi / 2)};
}

AffineTransform uprightTransform(ImageOrientation orientation, Size storedSize) {
    const UprightTurn turn = uprightTurn(orientation);
    const double radians = turn.angle.radians;
    // Quarter turns swap the sides: stored 4000×3000 turned left is 3000×4000 upright.
    const bool sideways = radians != 0 && radians != pi && radians != -pi;
    const Size upright = sideways ? Size{storedSize.height, storedSize.width} : storedSize;
    // Centres on the origin, mirrors, turns, then moves to the upright centre; for up at
    // 4000×3000, the two moves cancel and the result is the identity.
    return AffineTransform::makeTranslation(-storedSize.width / 2, -storedSize.height / 2)
        .concatenating(AffineTransform::makeScale(
            contains(turn.options, RotationOptions::mirrorLeftRight) ? -1 : 1,
            contains(turn.options, RotationOptions::mirrorTopBottom) ? -1 : 1))
        .concatenating(AffineTransform::makeRotation(radians))
        .concatenating(AffineTransform::makeTranslation(upright.width / 2, upright.height / 2));
}

std::optional<platform::ui::Image> turnedUpright(const platform::ui::Image& image) {
    // A picture without pixels gives no result, and one already upright comes back as is.
    if (image.bitmap().empty()) {
        return std::nullopt;
    }
    const UprightTurn turn = uprightTurn(image.imageOrientation());
    if (turn.isIdentity()) {
        return image;
    }
    return rotated(image, turn.angle, turn.options);
}

Quadrilateral outlineOnPhotograph(const Quadrilateral& frameOutline, Size frameSize,
                                  ImageOrientation photographOrientation, Size photographSize) {
    const UprightTurn turn = uprightTurn(photographOrientation);
    // Mirrors act on the stored picture, before its turn, as rotated() applies them.
    Quadrilateral outline = frameOutline;
    if (contains(turn.options, RotationOptions::mirrorLeftRight)) {
        // x becomes width − x: in a 1000-wide frame, 100 becomes 900.
        outline = outline.transformed(AffineTransform{-1, 0, 0, 1, frameSize.width, 0});
    }
    if (contains(turn.options, RotationOptions::mirrorTopBottom)) {
        // y becomes height − y in the same way.
        outline = outline.transformed(AffineTransform{1, 0, 0, -1, 0, frameSize.height});
    }
    // Then scaled from the frame's size to the photograph's, with the orientation's turn.
    return outline.scaled(frameSize, photographSize, turn.angle.radians);
}

}  // namespace tolvarenzo
