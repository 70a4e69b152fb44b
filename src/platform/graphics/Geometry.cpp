/*
 * Value arithmetic for points, sizes, rects and 2D affine transforms. A transform maps (x,y) to
 * (a·x + c·y + tx, b·x + d·y + ty). Rects may carry negative sizes: the min, max, width and height
 * accessors read them as the area they cover. standardized, insetBy and applying return rects with
 * a non-negative size. The scaledBy, rotated and translatedBy builders put the new step before the
 * receiver, so t.scaledBy(2,2) scales first and then applies t.
 */
#include "tolvarenzo/platform/graphics/Geometry.h"

#include <algorithm>
#include <cmath>

namespace tolvarenzo::platform::graphics {

Point Point::applying(const AffineTransform& t) const {
    return {t.a * x + t.c * y + t.tx, t.b * x + t.d * y + t.ty};
}

// A size is a vector, so only the linear part applies and translation is left out.
Size Size::applying(const AffineTransform& t) const {
    return {t.a * width + t.c * height, t.b * width + t.d * height};
}

double Rect::minX() const {
    return std::min(origin.x, origin.x + size.width);
}
double Rect::maxX() const {
    return std::max(origin.x, origin.x + size.width);
}
double Rect::minY() const {
    return std::min(origin.y, origin.y + size.height);
}
double Rect::maxY() const {
    return std::max(origin.y, origin.y + size.height);
}
double Rect::width() const {
    return std::abs(size.width);
}
double Rect::height() const {
    return std::abs(size.height);
}

Rect Rect::standardized() const {
    return {minX(), minY(), width(), height()};
}

// Half-open on both axes: for rect 0,0,10,10, (0,0) is inside but (10,5) is not, so two rects
// sharing an edge never both contain a point on it.
bool Rect::contains(Point p) const {
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

// Returns the box of the four mapped corners, which grows under rotation: a 10x10 square turned
// 45° comes back about 14.14 on each side.
Rect Rect::applying(const AffineTransform& t) const {
    const Point corners[4] = {Point{minX(), minY()}.applying(t), Point{maxX(), minY()}.applying(t),
                              Point{maxX(), maxY()}.applying(t), Point{minX(), maxY()}.applying(t)};
    double x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
    for (const auto& c : corners) {
        x0 = std::min(x0, c.x);
        x1 = std::max(x1, c.x);
        y0 = std::min(y0, c.y);
        y1 = std::max(y1, c.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::insetBy(double dx, double dy) const {
    Rect r = standardized();
    // Positive insets shrink the rect. Insetting by more than half the size leaves a negative size
    // that the accessors still read as an area: 0,0,10,10 inset by (6,0) gives origin 6 and width
    // -2, covering x 4 to 6.
    return {r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy};
}

Rect Rect::offsetBy(double dx, double dy) const {
    // Unlike insetBy, the size keeps its sign.
    return {origin.x + dx, origin.y + dy, size.width, size.height};
}

AffineTransform AffineTransform::makeScale(double sx, double sy) {
    return {sx, 0, 0, sy, 0, 0};
}

AffineTransform AffineTransform::makeRotation(double radians) {
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    // A positive angle takes (1,0) to (cos, sin).
    return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::makeTranslation(double x, double y) {
    return {1, 0, 0, 1, x, y};
}

// The result applies this transform first and then n, as the expansion of n(this(p)) gives for
// each coefficient.
AffineTransform AffineTransform::concatenating(const AffineTransform& n) const {
    return {a * n.a + b * n.c, a * n.b + b * n.d,          c * n.a + d * n.c,
            c * n.b + d * n.d, tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

AffineTransform AffineTransform::scaledBy(double sx, double sy) const {
    return makeScale(sx, sy).concatenating(*this);
}

AffineTransform AffineTransform::rotated(double radians) const {
    return makeRotation(radians).concatenating(*this);
}

AffineTransform AffineTransform::translatedBy(double x, double y) const {
    return makeTranslation(x, y).concatenating(*this);
}

AffineTransform AffineTransform::inverted() const {
    const double det = a * d - b * c;
    // A singular or non-finite determinant yields identity rather than a division by zero, so
    // makeScale(0,1).inverted() is identity. A translation by (5,3) has determinant 1 and inverts
    // to a translation by (-5,-3).
    if (det == 0 || !std::isfinite(det))
        return identity();
    return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

}  // namespace tolvarenzo::platform::graphics
