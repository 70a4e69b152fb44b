/*
 * Turns sides and corners found in a working image into what a request returns: sides are met to
 * make corners, corners are put in clockwise order, outlines are checked against the request's
 * size, aspect and angle settings, and each kept outline is carried through the stored orientation
 * into normalised upright coordinates with a bottom-left origin. detectionFrom runs the whole
 * search and turns an OpenCV exception into an error in place of results.
 */
#include "RectangleGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tolvarenzo::platform::vision::detail {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Stored normalised top-left-origin point → upright normalised top-left-origin point.
cv::Point2d toUpright(cv::Point2d p, imaging::ImagePropertyOrientation o) {
    using O = imaging::ImagePropertyOrientation;
    // Each case maps the unit square onto itself; the last four exchange x and y, the ones
    // swapsSides picks out by their EXIF raw values of five and up. For right, stored (0.2, 0.1)
    // lands at (0.9, 0.2).
    switch (o) {
        case O::up:
            return p;
        case O::upMirrored:
            return {1 - p.x, p.y};
        case O::down:
            return {1 - p.x, 1 - p.y};
        case O::downMirrored:
            return {p.x, 1 - p.y};
        case O::leftMirrored:
            return {p.y, p.x};
        case O::right:
            return {1 - p.y, p.x};
        case O::rightMirrored:
            return {1 - p.y, 1 - p.x};
        case O::left:
            return {p.y, 1 - p.x};
    }
    // Reached only for a value outside the listed cases; the point is then kept as stored.
    return p;
}

bool swapsSides(imaging::ImagePropertyOrientation o) {
    return imaging::rawValue(o) >= 5;
}

}  // namespace

std::optional<cv::Point2d> intersect(const Line& a, const Line& b) {
    // Solves a.point + t·a.dir = b.point + s·b.dir with the 2D cross product. Example: a through
    // (0,0) along (1,0), b through (2,5) along (0,1): cross 1, t = 2, meeting at (2,0).
    const double cross = a.dir.x * b.dir.y - a.dir.y * b.dir.x;
    if (std::abs(cross) < 1e-9) {
        return std::nullopt;
    }
    const cv::Point2d d = b.point - a.point;
    const double t = (d.x * b.dir.y - d.y * b.dir.x) / cross;
    return a.point + a.dir * t;
}

std::optional<Quad> cornersOf(const std::array<Line, 4>& sides) {
    Quad q;
    for (std::size_t i = 0; i < 4; ++i) {
        // Corner i is where side i−1 meets side i, so one parallel neighbouring pair leaves no
        // quad.
        const auto p = intersect(sides[(i + 3) % 4], sides[i]);
        if (!p)
            return std::nullopt;
        q[i] = *p;
    }
    return q;
}

Quad orderCorners(Quad q) {
    // Sorting by angle about the centroid gives a cyclic order, and the rotate starts it at the
    // smallest x + y. Example: (10,0),(10,10),(0,10),(0,0) about (5,5) have angles −45°, 45°,
    // 135°, −135°, giving (0,0),(10,0),(10,10),(0,10).
    const cv::Point2d c = (q[0] + q[1] + q[2] + q[3]) * 0.25;
    // Each corner's angle once (this runs for every outline considered).
    std::array<std::pair<double, cv::Point2d>, 4> byAngle;
    for (std::size_t i = 0; i < 4; ++i) byAngle[i] = {std::atan2(q[i].y - c.y, q[i].x - c.x), q[i]};
    std::sort(byAngle.begin(), byAngle.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < 4; ++i) q[i] = byAngle[i].second;
    // atan2 with y down grows clockwise on screen; start at the smallest x + y.
    const auto first = std::min_element(
        q.begin(), q.end(),
        [](const cv::Point2d& a, const cv::Point2d& b) { return a.x + a.y < b.x + b.y; });
    std::rotate(q.begin(), first, q.end());
    return q;
}

double subpixelPeak(const std::vector<double>& profile, int best, int reach) {
    double offset = best;
    // At offsets ±reach a neighbour is missing, so the peak stays whole. The parabola through l,
    // c, r peaks 0.5(l − r)/(l − 2c + r) from c; only a negative denominator (a maximum) is used,
    // clamped to half a sample. Example: l 1, c 3, r 2 gives +0.17.
    if (best > -reach && best < reach) {
        const double l = profile[static_cast<std::size_t>(best + reach)];
        const double c = profile[static_cast<std::size_t>(best + reach + 1)];
        const double r = profile[static_cast<std::size_t>(best + reach + 2)];
        const double denominator = l - 2 * c + r;
        if (denominator < 0)
            offset += std::clamp(0.5 * (l - r) / denominator, -0.5, 0.5);
    }
    return offset;
}

double cornerAngleDeviation(const Quad& q) {
    double worst = 0;
    for (int i = 0; i < 4; ++i) {
        const cv::Point2d u = q[(i + 3) % 4] - q[i];
        const cv::Point2d v = q[(i + 1) % 4] - q[i];
        // The cosine is clamped because rounding can push it past ±1; the 1e-12 keeps a
        // zero-length side from dividing by zero.
        const double c = u.dot(v) / (cv::norm(u) * cv::norm(v) + 1e-12);
        const double angle = std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / kPi;
        worst = std::max(worst, std::abs(angle - 90.0));
    }
    return worst;
}

double minimumLongerSide(double width, double height, const RectangleDetectionSettings& settings) {
    // Example: minimumSize 0.2 in a 640×480 picture gives 96; 0.01 gives 12 rather than 4.8.
    return std::max(12.0,
                    std::clamp<double>(settings.minimumSize, 0.0, 1.0) * std::min(width, height));
}

bool hasAskedShape(const Quad& quad, double minLonger, const RectangleDetectionSettings& settings) {
    // Means of opposite sides, so corners must come in orderCorners' order. Aspect is shorter over
    // longer: a 100×50 outline gives 0.5 lying or standing.
    const double w = 0.5 * (cv::norm(quad[1] - quad[0]) + cv::norm(quad[2] - quad[3]));
    const double h = 0.5 * (cv::norm(quad[3] - quad[0]) + cv::norm(quad[2] - quad[1]));
    const double longer = std::max(w, h);
    const double aspect = longer > 0 ? std::min(w, h) / longer : 0;
    const double tolerance = std::clamp<double>(settings.quadratureTolerance, 0.0, 90.0);
    return longer >= minLonger && aspect >= settings.minimumAspectRatio &&
           aspect <= settings.maximumAspectRatio && cornerAngleDeviation(quad) <= tolerance;
}

std::vector<RectangleObservation> uprightObservations(
    const std::vector<ScoredQuad>& found, double workW, double workH,
    imaging::ImagePropertyOrientation orientation) {
    std::vector<RectangleObservation> out;
    const double uprightW = swapsSides(orientation) ? workH : workW;
    const double uprightH = swapsSides(orientation) ? workW : workH;
    for (const auto& k : found) {
        Quad up;
        for (int i = 0; i < 4; ++i) {
            // Pixel edges, not centres, are 0 and 1 in normalised space.
            const cv::Point2d n((k.quad[i].x + 0.5) / workW, (k.quad[i].y + 0.5) / workH);
            const cv::Point2d u = toUpright(n, orientation);
            // Back to upright pixels, since orderCorners picks its first corner by x + y, which
            // depends on the picture's proportions.
            up[i] = cv::Point2d(u.x * uprightW, u.y * uprightH);
        }
        up = orderCorners(up);
        // Flips y to a bottom-left origin and clamps into 0…1 for corners found outside the
        // picture. Example: y 120 of 480 rows becomes 0.75.
        const auto normalised = [&](const cv::Point2d& p) {
            return graphics::Point{std::clamp(p.x / uprightW, 0.0, 1.0),
                                   std::clamp(1.0 - p.y / uprightH, 0.0, 1.0)};
        };
        out.emplace_back(normalised(up[0]), normalised(up[1]), normalised(up[2]), normalised(up[3]),
                         static_cast<float>(k.confidence));
    }
    return out;
}

RectangleDetection detectionFrom(const std::function<std::vector<RectangleObservation>()>& search) {
    RectangleDetection out;
    try {
        DetectRectanglesRequest::Results results;
        for (auto& o : search()) {
            // Collected locally and moved in only after the whole search succeeds, so a failure
            // leaves no partial results.
            results.push_back(std::make_shared<RectangleObservation>(std::move(o)));
        }
        out.results = std::move(results);
    } catch (const cv::Exception& e) {
        out.error = foundation::Error{
            visionErrorDomain, static_cast<std::int64_t>(VisionErrorCode::internalError), e.what()};
    }
    return out;
}

cv::Point2d unit(cv::Point2d v) {
    const double n = cv::norm(v);
    return n > 0 ? v / n : v;
}

cv::Point2d outwardNormal(cv::Point2d along, cv::Point2d from, cv::Point2d centre) {
    // along turned a right angle, flipped when it points from centre towards from's opposite side;
    // unit only when along is.
    cv::Point2d out(-along.y, along.x);
    if ((from - centre).dot(out) < 0)
        out = -out;
    return out;
}

}  // namespace tolvarenzo::platform::vision::detail
