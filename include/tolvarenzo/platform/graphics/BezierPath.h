#pragma once

#include <vector>

#include "tolvarenzo/platform/graphics/Geometry.h"

namespace tolvarenzo::platform::graphics {

// A path of straight and cubic segments in subpaths.
class BezierPath {
  public:
    enum class ElementType { moveTo, lineTo, curveTo, closeSubpath };
    struct Element {
        ElementType type = ElementType::moveTo;
        // moveTo/lineTo: points[0]; curveTo: control1, control2, end.
        Point points[3];
        friend bool operator==(const Element&, const Element&) = default;
    };

    BezierPath() = default;
    static BezierPath withRect(const Rect& rect);
    // An ellipse inscribed in `rect`, four cubic arcs starting at the right-hand middle.
    static BezierPath withOvalIn(const Rect& rect);

    void moveTo(Point p);
    void addLineTo(Point p);
    void addCurveTo(Point end, Point control1, Point control2);
    void close();
    void append(const BezierPath& other);
    void removeAllPoints() { elements_.clear(); }

    // The same outline drawn the other way round (each subpath reversed, order kept).
    BezierPath reversing() const;
    BezierPath applying(const AffineTransform& t) const;

    bool isEmpty() const { return elements_.empty(); }
    const std::vector<Element>& elements() const { return elements_; }
    // The box around every point of the path, control points included; zero when empty.
    Rect bounds() const;
    Point currentPoint() const;

    friend bool operator==(const BezierPath&, const BezierPath&) = default;

  private:
    std::vector<Element> elements_;
};

}  // namespace tolvarenzo::platform::graphics
