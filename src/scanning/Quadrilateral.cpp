/*
 * Geometry and text for a four-corner outline: copying it through affine transforms, fitting it
 * from one picture size into another with an optional turn, putting its corners back into reading
 * order, comparing it corner by corner with another outline, and measuring it. closestCorner picks
 * one corner of an outline and largestByPerimeter picks one outline from many. description and
 * pointDescription give text whose numbers read back as the same doubles.
 */
#include "tolvarenzo/scanning/Quadrilateral.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace tolvarenzo {

using platform::graphics::AffineTransform;
using platform::graphics::Point;
using platform::graphics::Rect;
using platform::graphics::Size;

namespace {

// The shortest text that reads back as the same double, always with a fractional part or an
// exponent, switching to exponent form for very small and very large magnitudes.
std::string doubleDescription(double value) {
    // These early returns keep the ".0" suffix below from being appended to "nan" or "inf".
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Zero stays in fixed form. For example, 0.00005 prints as 5e-05, 2.5 prints as 2.5, and 3
    // prints as 3.0.
    const bool exponent = magnitude != 0 && (magnitude < 1e-4 || magnitude >= 9007199254740992.0);
    const auto format = exponent ? std::chars_format::scientific : std::chars_format::fixed;
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    // If the conversion fails, the text is empty rather than a partial buffer.
    std::string text(buffer, ec == std::errc{} ? end : buffer);
    if (!exponent && text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

}  // namespace

std::string pointDescription(Point point) {
    std::string text;
    text.append("(").append(doubleDescription(point.x)).append(", ");
    text.append(doubleDescription(point.y)).append(")");
    return text;
}

std::string Quadrilateral::description() const {
    std::string text;
    text.append("topLeft: ").append(pointDescription(topLeft));
    text.append(", topRight: ").append(pointDescription(topRight));
    text.append(", bottomRight: ").append(pointDescription(bottomRight));
    text.append(", bottomLeft: ").append(pointDescription(bottomLeft));
    return text;
}

Quadrilateral Quadrilateral::transformed(const AffineTransform& by) const {
    return {topLeft.applying(by), topRight.applying(by), bottomRight.applying(by),
            bottomLeft.applying(by)};
}

// Any angle other than 0 or pi is treated as a quarter turn, so the source sides are swapped
// before the factors are worked out. For example, from 1080×1920 with angle pi/2 into 1920×1080
// gives factors 1 and 1.
Quadrilateral Quadrilateral::scaled(Size from, Size to, double rotationAngle) const {
    constexpr double pi = 3.141592653589793;
    Size effective = from;
    if (rotationAngle != 0 && rotationAngle != pi) {
        effective = {from.height, from.width};
    }
    // A zero size would divide by zero; the smallest normal double keeps the factor a number.
    constexpr double tiny = std::numeric_limits<double>::min();
    if (effective.width == 0) {
        effective.width = tiny;
    }
    if (effective.height == 0) {
        effective.height = tiny;
    }
    const auto scale =
        AffineTransform::makeScale(to.width / effective.width, to.height / effective.height);
    // The scale is applied first. The turn about the origin and the centring translation then act
    // on already scaled points.
    const Quadrilateral scaledQuad = transformed(scale);
    if (rotationAngle == 0) {
        return scaledQuad;
    }
    const auto rotation = AffineTransform::makeRotation(rotationAngle);
    // The source rectangle goes through the same scale and turn. Moving its centre onto the
    // target's centre gives the translation; without it, a turn about the origin would leave the
    // outline off the picture.
    const Rect rotatedBounds =
        Rect(0, 0, from.width, from.height).applying(scale).applying(rotation);
    const Rect target(0, 0, to.width, to.height);
    const auto translation = AffineTransform::makeTranslation(target.midX() - rotatedBounds.midX(),
                                                              target.midY() - rotatedBounds.midY());
    return scaledQuad.transformed({rotation, translation});
}

// The two points with the smallest y become the top pair, and each pair is then ordered by x.
// Stable sorts keep tied points in their previous corner order. For example, (0,0), (10,1),
// (1,10), (11,11) give top (0,0),(10,1) and bottom (1,10),(11,11).
void Quadrilateral::reorderCorners() {
    std::array<Point, 4> points{topLeft, topRight, bottomRight, bottomLeft};
    std::stable_sort(points.begin(), points.end(),
                     [](const Point& a, const Point& b) { return a.y < b.y; });
    const auto byX = [](const Point& a, const Point& b) { return a.x < b.x; };
    std::stable_sort(points.begin(), points.begin() + 2, byX);
    std::stable_sort(points.begin() + 2, points.end(), byX);
    topLeft = points[0];
    topRight = points[1];
    bottomLeft = points[2];
    bottomRight = points[3];
}

// Each corner of `of` must fall in a square of side `distance` centred on the matching corner
// here, so each axis allows about distance/2. For example, 40 allows about 20 points in x and in
// y.
bool Quadrilateral::isWithin(double distance, const Quadrilateral& of) const {
    const auto contains = [distance](Point centre, Point p) {
        return Rect(centre.x - distance / 2, centre.y - distance / 2, distance, distance)
            .contains(p);
    };
    return contains(topLeft, of.topLeft) && contains(topRight, of.topRight) &&
           contains(bottomRight, of.bottomRight) && contains(bottomLeft, of.bottomLeft);
}

// Mirrors y without renaming corners, so the topLeft field may afterwards hold the lower point.
// For example, height 100 turns y 10 into 90.
Quadrilateral Quadrilateral::flippedVertically(double height) const {
    const auto flip = [height](Point p) { return Point{p.x, height - p.y}; };
    return {flip(topLeft), flip(topRight), flip(bottomRight), flip(bottomLeft)};
}

double Quadrilateral::perimeter() const {
    // Adds the four sides in corner order, so a self-crossing corner order gives a different sum
    // than the reordered outline.
    const auto side = [](Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); };
    return side(topLeft, topRight) + side(topRight, bottomRight) + side(bottomRight, bottomLeft) +
           side(bottomLeft, topLeft);
}

Point Quadrilateral::corner(CornerPosition position) const {
    switch (position) {
        case CornerPosition::topLeft:
            return topLeft;
        case CornerPosition::topRight:
            return topRight;
        case CornerPosition::bottomRight:
            return bottomRight;
        case CornerPosition::bottomLeft:
            return bottomLeft;
    }
    // Reached only for values outside the four named positions.
    return topLeft;
}

void Quadrilateral::setCorner(CornerPosition position, Point point) {
    switch (position) {
        case CornerPosition::topLeft:
            topLeft = point;
            break;
        case CornerPosition::topRight:
            topRight = point;
            break;
        case CornerPosition::bottomRight:
            bottomRight = point;
            break;
        case CornerPosition::bottomLeft:
            bottomLeft = point;
            break;
    }
}

// A later corner wins only if it is strictly closer than every earlier one. Ties therefore go to
// the first in the order topLeft, topRight, bottomRight, bottomLeft.
CornerPosition closestCorner(Point point, const Quadrilateral& in) {
    const auto distance = [point](Point c) { return std::hypot(point.x - c.x, point.y - c.y); };
    const double tl = distance(in.topLeft);
    const double tr = distance(in.topRight);
    const double br = distance(in.bottomRight);
    const double bl = distance(in.bottomLeft);
    CornerPosition closest = CornerPosition::topLeft;
    if (tr < tl) {
        closest = CornerPosition::topRight;
    }
    if (br < tl && br < tr) {
        closest = CornerPosition::bottomRight;
    }
    if (bl < tl && bl < tr && bl < br) {
        closest = CornerPosition::bottomLeft;
    }
    return closest;
}

// The strict comparison keeps the first of equal perimeters. The result is a copy, so it outlives
// the vector.
std::optional<Quadrilateral> largestByPerimeter(const std::vector<Quadrilateral>& quadrilaterals) {
    if (quadrilaterals.empty()) {
        return std::nullopt;
    }
    const Quadrilateral* best = &quadrilaterals.front();
    double bestPerimeter = best->perimeter();
    for (const auto& quad : quadrilaterals) {
        const double p = quad.perimeter();
        if (p > bestPerimeter) {
            best = &quad;
            bestPerimeter = p;
        }
    }
    return *best;
}

}  // namespace tolvarenzo
