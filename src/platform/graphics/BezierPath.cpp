/*
 * Builds, reverses, transforms and measures vector paths stored as a flat list of elements, each
 * holding up to three points. A curve stores its two control points and then its end point; move
 * and line elements keep their point first, and a close uses none. The builders start an empty
 * path with a move and restart a subpath at the closed subpath's start after a close. That lets
 * reversing, bounds and currentPoint find subpaths by scanning for move and close elements.
 * applying and reversing return new paths and leave the receiver unchanged.
 */
#include "tolvarenzo/platform/graphics/BezierPath.h"

#include <algorithm>

namespace tolvarenzo::platform::graphics {

namespace {
// Control-point distance that makes four cubics approximate a circle closely.
constexpr double kKappa = 0.5522847498307936;
}  // namespace

// Traces the standardized rect from its min corner along x, then along y and back, then closes, so
// a rect with negative size gives the same path as its standardized form.
BezierPath BezierPath::withRect(const Rect& rect) {
    const Rect r = rect.standardized();
    BezierPath p;
    p.moveTo({r.minX(), r.minY()});
    p.addLineTo({r.maxX(), r.minY()});
    p.addLineTo({r.maxX(), r.maxY()});
    p.addLineTo({r.minX(), r.maxY()});
    p.close();
    return p;
}

// Four quarter arcs run from the right point through the max-y point, the left point and the min-y
// point, with controls set kKappa of the radius along each tangent; e.g. rect 0,0,100,50 gives
// start (100,25) and a first arc to (50,50) with controls (100,38.8) and (77.6,50).
BezierPath BezierPath::withOvalIn(const Rect& rect) {
    const Rect r = rect.standardized();
    const double cx = r.midX(), cy = r.midY();
    const double rx = r.width() / 2, ry = r.height() / 2;
    const double kx = rx * kKappa, ky = ry * kKappa;
    BezierPath p;
    p.moveTo({cx + rx, cy});
    p.addCurveTo({cx, cy + ry}, {cx + rx, cy + ky}, {cx + kx, cy + ry});
    p.addCurveTo({cx - rx, cy}, {cx - kx, cy + ry}, {cx - rx, cy + ky});
    p.addCurveTo({cx, cy - ry}, {cx - rx, cy - ky}, {cx - kx, cy - ry});
    p.addCurveTo({cx + rx, cy}, {cx + kx, cy - ry}, {cx + rx, cy - ky});
    p.close();
    return p;
}

void BezierPath::moveTo(Point p) {
    elements_.push_back({ElementType::moveTo, {p, {}, {}}});
}

void BezierPath::addLineTo(Point p) {
    // A line with no current point starts its subpath there, rather than failing.
    if (elements_.empty()) {
        moveTo(p);
        return;
    }
    // After a close, drawing goes on from the closed subpath's start.
    if (elements_.back().type == ElementType::closeSubpath)
        moveTo(currentPoint());
    elements_.push_back({ElementType::lineTo, {p, {}, {}}});
}

void BezierPath::addCurveTo(Point end, Point control1, Point control2) {
    // As in addLineTo, a curve with no current point starts its subpath at its own end, so that
    // first curve starts and ends at one point and is shaped only by its controls.
    if (elements_.empty())
        moveTo(end);
    if (elements_.back().type == ElementType::closeSubpath)
        moveTo(currentPoint());
    // The arguments come end-first, but storage is controls-first with the end last, which
    // endPoint, reversing and addPath all read.
    elements_.push_back({ElementType::curveTo, {control1, control2, end}});
}

void BezierPath::close() {
    // A close on an empty path or straight after another close is dropped, so each subpath carries
    // at most one close.
    if (elements_.empty() || elements_.back().type == ElementType::closeSubpath)
        return;
    elements_.push_back({ElementType::closeSubpath, {}});
}

void BezierPath::append(const BezierPath& other) {
    // Elements are copied as they are, with no move inserted, so the appended subpaths begin
    // wherever other's own first element puts them.
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
}

namespace {
// The point the pen sits at after an element; the callers here pass only move, line or curve
// elements, never a close.
Point endPoint(const BezierPath::Element& e) {
    return e.type == BezierPath::ElementType::curveTo ? e.points[2] : e.points[0];
}
}  // namespace

// Each subpath is rebuilt back to front: move A, line B, curve(c1,c2,C) becomes move C,
// curve(c2,c1,B), line A, and a closed subpath stays closed.
BezierPath BezierPath::reversing() const {
    BezierPath out;
    std::size_t i = 0;
    while (i < elements_.size()) {
        // One subpath: a moveTo, its segments, an optional close.
        std::size_t start = i;
        std::size_t end = i + 1;
        // A subpath runs until the next move, or ends just after a close even when no move
        // follows.
        while (end < elements_.size() && elements_[end].type != ElementType::moveTo &&
               elements_[end - 1].type != ElementType::closeSubpath) {
            ++end;
        }
        const bool closed = elements_[end - 1].type == ElementType::closeSubpath;
        const std::size_t last = closed ? end - 1 : end;  // one past the last drawing element
        // A subpath made of a lone move gives a lone move, since the loop below then runs zero
        // times.
        out.moveTo(endPoint(elements_[last - 1]));
        for (std::size_t k = last - 1; k > start; --k) {
            const Element& seg = elements_[k];
            const Point target = endPoint(elements_[k - 1]);
            // Each reversed segment ends where the element before it ended; a curve also swaps its
            // two controls so the curve keeps its shape.
            if (seg.type == ElementType::curveTo) {
                out.elements_.push_back(
                    {ElementType::curveTo, {seg.points[1], seg.points[0], target}});
            } else {
                out.elements_.push_back({ElementType::lineTo, {target, {}, {}}});
            }
        }
        if (closed)
            out.elements_.push_back({ElementType::closeSubpath, {}});
        // The next subpath starts at the move that stopped the scan, or just after the close.
        i = end;
    }
    return out;
}

BezierPath BezierPath::applying(const AffineTransform& t) const {
    BezierPath out = *this;
    for (auto& e : out.elements_) {
        // Every stored point is mapped, including the unused points of close and line elements,
        // which bounds and addPath ignore.
        for (auto& p : e.points) p = p.applying(t);
    }
    return out;
}

// Returns the box of every stored point, curve controls included, so it can be larger than the
// drawn curve; an empty path gives a zero rect at the origin.
Rect BezierPath::bounds() const {
    bool any = false;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (const auto& e : elements_) {
        // n is the count of points the element really uses: 3 for a curve, 0 for a close, 1
        // otherwise.
        const int n =
            e.type == ElementType::curveTo ? 3 : (e.type == ElementType::closeSubpath ? 0 : 1);
        for (int k = 0; k < n; ++k) {
            const Point p = e.points[k];
            // The first real point seeds the extremes, so the initial zeros never pull the box
            // toward the origin.
            if (!any) {
                x0 = x1 = p.x;
                y0 = y1 = p.y;
                any = true;
            }
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// After a close this is the start of the last subpath (its last move); an empty path gives a
// default Point.
Point BezierPath::currentPoint() const {
    if (elements_.empty())
        return {};
    if (elements_.back().type != ElementType::closeSubpath)
        return endPoint(elements_.back());
    for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
        if (it->type == ElementType::moveTo)
            return it->points[0];
    }
    return {};
}

}  // namespace tolvarenzo::platform::graphics
