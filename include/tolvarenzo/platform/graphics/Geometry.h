#pragma once

namespace tolvarenzo::platform::graphics {

struct AffineTransform;

// Points in a top-left-origin, y-down space measured in points.
struct Point {
    double x = 0;
    double y = 0;

    Point applying(const AffineTransform& t) const;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;

    // Applies the linear part only; translation does not move a size.
    Size applying(const AffineTransform& t) const;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point o, Size s) : origin(o), size(s) {}
    Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

    // Edges of the rectangle with negative sizes folded in, as the platform reads them.
    double minX() const;
    double maxX() const;
    double minY() const;
    double maxY() const;
    double midX() const { return (minX() + maxX()) / 2; }
    double midY() const { return (minY() + maxY()) / 2; }
    double width() const;
    double height() const;
    Point center() const { return {midX(), midY()}; }
    bool isEmpty() const { return width() == 0 || height() == 0; }

    // The same rectangle with non-negative width and height.
    Rect standardized() const;
    // Half-open: minX <= x < maxX and minY <= y < maxY.
    bool contains(Point p) const;
    // The bounding box of the four corners under `t`.
    Rect applying(const AffineTransform& t) const;
    Rect insetBy(double dx, double dy) const;
    Rect offsetBy(double dx, double dy) const;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform makeScale(double sx, double sy);
    // x' = x cos - y sin, y' = x sin + y cos: clockwise on screen for a positive angle.
    static AffineTransform makeRotation(double radians);
    static AffineTransform makeTranslation(double x, double y);

    bool isIdentity() const { return *this == AffineTransform{}; }

    // `this` followed by `next`: points go through this transform first.
    AffineTransform concatenating(const AffineTransform& next) const;
    // The scale / rotation / translation applied BEFORE this transform, as the platform's
    // scaledBy, rotated and translatedBy do.
    AffineTransform scaledBy(double sx, double sy) const;
    AffineTransform rotated(double radians) const;
    AffineTransform translatedBy(double x, double y) const;
    AffineTransform inverted() const;  // identity when not invertible

    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

}  // namespace tolvarenzo::platform::graphics
