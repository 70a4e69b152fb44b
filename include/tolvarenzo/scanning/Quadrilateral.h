#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tolvarenzo/platform/graphics/Geometry.h"
#include "tolvarenzo/scanning/CornerPosition.h"
#include "tolvarenzo/scanning/Transformable.h"

namespace tolvarenzo {

// A document's outline: four corners in whatever space its holder uses (photograph pixels
// with a top-left origin when the camera hands it over, view points in the editors).
class Quadrilateral final : public Transformable<Quadrilateral> {
  public:
    using Point = platform::graphics::Point;
    using Size = platform::graphics::Size;
    using AffineTransform = platform::graphics::AffineTransform;

    Point topLeft;
    Point topRight;
    Point bottomRight;
    Point bottomLeft;

    Quadrilateral() = default;
    Quadrilateral(Point topLeft, Point topRight, Point bottomRight, Point bottomLeft)
        : topLeft(topLeft), topRight(topRight), bottomRight(bottomRight), bottomLeft(bottomLeft) {}
    Quadrilateral(const Quadrilateral&) = default;
    Quadrilateral& operator=(const Quadrilateral&) = default;

    // "topLeft: (x, y), topRight: (x, y), bottomRight: (x, y), bottomLeft: (x, y)".
    std::string description() const;

    using Transformable<Quadrilateral>::transformed;
    Quadrilateral transformed(const AffineTransform& by) const override;

    // Carries the outline from an image of `from` size to one of `to` size; a non-zero angle
    // also turns it (a quarter turn exchanges the source's width and height) and re-centres
    // it on the target.
    Quadrilateral scaled(Size from, Size to, double rotationAngle) const;

    // Renames the corners from their positions: the two with the smallest y are the top pair.
    void reorderCorners();

    // True when every corner of `of` lies in the half-open square of side `distance`
    // centred on this outline's corner of the same name.
    bool isWithin(double distance, const Quadrilateral& of) const;

    Quadrilateral flippedVertically(double height) const;

    double perimeter() const;

    Point corner(CornerPosition position) const;
    void setCorner(CornerPosition position, Point point);

    friend bool operator==(const Quadrilateral& l, const Quadrilateral& r) {
        return l.topLeft == r.topLeft && l.topRight == r.topRight &&
               l.bottomRight == r.bottomRight && l.bottomLeft == r.bottomLeft;
    }
};

// The corner of `in` nearest to `point`; ties go to the earlier corner in the order
// topLeft, topRight, bottomRight, bottomLeft.
CornerPosition closestCorner(platform::graphics::Point point, const Quadrilateral& in);

// The outline with the largest perimeter; the earliest of equals; none for an empty list.
std::optional<Quadrilateral> largestByPerimeter(const std::vector<Quadrilateral>& quadrilaterals);

// A point in the platform's textual form, "(x, y)".
std::string pointDescription(platform::graphics::Point point);

}  // namespace tolvarenzo
