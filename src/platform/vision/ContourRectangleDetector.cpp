/*
 * Finds rectangle outlines in a bitmap from its edges. The image is made gray, shrunk to a working
 * size, blurred and run through Canny. A dilated copy of the edges yields contours, each reduced
 * through its convex hull to a convex four-point polygon. Each side is refit to the thin edge
 * pixels, and corners move to where the refit sides meet. Edge support along the sides gives a
 * confidence. Candidates failing the settings are dropped, and the rest are sorted, deduplicated,
 * capped and mapped to upright observations.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "RectangleGeometry.h"
#include "platform/image/ImageCv.h"
#include "tolvarenzo/platform/vision/RectangleDetector.h"

namespace tolvarenzo::platform::vision {
namespace {

using detail::intersect;
using detail::Line;
using detail::Quad;

bool edgeAt(const cv::Mat& edges, cv::Point2d p) {
    // Rounded to the nearest pixel; positions outside the image count as no edge.
    const int x = static_cast<int>(std::lround(p.x));
    const int y = static_cast<int>(std::lround(p.y));
    return x >= 0 && y >= 0 && x < edges.cols && y < edges.rows &&
           edges.at<std::uint8_t>(y, x) != 0;
}

// Fits a line to the edge pixels found near the side a→b (searching along its normal),
// ignoring the ends where the neighbouring sides' edges lie.
std::optional<Line> refineSide(const cv::Mat& edges, cv::Point2d a, cv::Point2d b) {
    const double length = cv::norm(b - a);
    // Sides under 8 pixels are not refit, so their corners keep the polygon's positions.
    if (length < 8) {
        return std::nullopt;
    }
    const cv::Point2d dir = (b - a) / length;
    const cv::Point2d normal(-dir.y, dir.x);
    std::vector<cv::Point2f> points;
    const int samples = static_cast<int>(length);
    for (int i = 0; i <= samples; ++i) {
        const double t = static_cast<double>(i) / samples;
        // For example, length 50 gives 50 steps, of which i = 4 to 46 are used.
        if (t < 0.08 || t > 0.92) {
            continue;
        }
        const cv::Point2d base = a + (b - a) * t;
        // The nearest edge pixel along the normal, within 3 pixels.
        for (int k = 0; k <= 3; ++k) {
            bool found = false;
            for (int sign : {1, -1}) {
                const cv::Point2d p = base + normal * (sign * k);
                if (edgeAt(edges, p)) {
                    points.emplace_back(static_cast<float>(std::lround(p.x)),
                                        static_cast<float>(std::lround(p.y)));
                    found = true;
                    break;
                }
            }
            if (found)
                break;
        }
    }
    // Needs at least 8 hits and a quarter of the steps; for example, length 100 needs 25.
    if (points.size() < std::max<std::size_t>(8, static_cast<std::size_t>(samples / 4))) {
        return std::nullopt;
    }
    cv::Vec4f fit;
    cv::fitLine(points, fit, cv::DIST_HUBER, 0, 0.01, 0.01);
    // fitLine writes the direction first and a point second; Line takes them the other way round.
    return Line{{fit[2], fit[3]}, {fit[0], fit[1]}};
}

// Share of the side a→b that runs along edge pixels (of the slightly thickened edge map).
double support(const cv::Mat& thickEdges, cv::Point2d a, cv::Point2d b) {
    const double length = cv::norm(b - a);
    // At least 4 steps, so even a tiny side is sampled at 5 points, both ends included.
    const int samples = std::max(4, static_cast<int>(length));
    int hits = 0;
    int total = 0;
    for (int i = 0; i <= samples; ++i) {
        const double t = static_cast<double>(i) / samples;
        ++total;
        if (edgeAt(thickEdges, a + (b - a) * t)) {
            ++hits;
        }
    }
    return total == 0 ? 0.0 : static_cast<double>(hits) / total;
}

struct Candidate {
    Quad quad;  // working pixels, stored orientation
    double confidence;
};

}  // namespace

RectangleDetection ContourRectangleDetector::detectRectangles(
    const ui::Bitmap& stored, imaging::ImagePropertyOrientation orientation,
    const RectangleDetectionSettings& settings) {
    return detail::detectionFrom([&] { return detect(stored, orientation, settings); });
}

std::vector<RectangleObservation> ContourRectangleDetector::detect(
    const ui::Bitmap& stored, imaging::ImagePropertyOrientation orientation,
    const RectangleDetectionSettings& settings) const {
    std::vector<RectangleObservation> found;
    // An empty bitmap, or a cap of zero or less, gives no observations.
    if (stored.empty() || settings.maximumObservations <= 0) {
        return found;
    }
    const cv::Mat bgra = ui::matFromBitmap(stored);
    cv::Mat gray;
    cv::cvtColor(bgra, gray, cv::COLOR_BGRA2GRAY);
    // Never enlarges, and the target is never below 64; for example, 4000×3000 with workingSize_
    // 800 gives 0.2 and 800×600.
    const double scale = std::min(
        1.0, static_cast<double>(std::max(64, workingSize_)) / std::max(gray.cols, gray.rows));
    if (scale < 1.0) {
        cv::resize(gray, gray, cv::Size(), scale, scale, cv::INTER_AREA);
    }
    const double workW = gray.cols;
    const double workH = gray.rows;
    cv::GaussianBlur(gray, gray, cv::Size(5, 5), 0);
    cv::Mat edges;
    // The last argument selects the L2 gradient norm.
    cv::Canny(gray, edges, 30, 90, 3, true);
    cv::Mat thick;
    // One dilation with the default 3×3 kernel bridges one-pixel gaps; the thin map is still used
    // to refit sides.
    cv::dilate(edges, thick, cv::Mat(), cv::Point(-1, -1), 1);

    std::vector<std::vector<cv::Point>> contours;
    // RETR_LIST returns every contour without hierarchy, so inner and outer borders each come
    // through.
    cv::findContours(thick, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);

    const double shorterSide = std::min(workW, workH);
    // minimumSize is a share of the shorter side: 0.2 of an 800×600 image is 120 pixels.
    const double minLonger = std::clamp<double>(settings.minimumSize, 0.0, 1.0) * shorterSide;
    std::vector<Candidate> candidates;
    for (const auto& contour : contours) {
        const cv::Rect box = cv::boundingRect(contour);
        if (std::max(box.width, box.height) < std::max(minLonger, 12.0)) {
            continue;
        }
        std::vector<cv::Point> hull;
        cv::convexHull(contour, hull);
        const double perimeter = cv::arcLength(hull, true);
        std::vector<cv::Point> poly;
        // 2% of the perimeter is tried first, and 3.5% only if that leaves more than four
        // vertices.
        for (double eps : {0.02, 0.035}) {
            cv::approxPolyDP(hull, poly, eps * perimeter, true);
            if (poly.size() <= 4)
                break;
        }
        if (poly.size() != 4 || !cv::isContourConvex(poly)) {
            continue;
        }
        // The hull of a contour that is far from filling its four-point outline is not one.
        if (cv::contourArea(hull) < 0.85 * cv::contourArea(poly)) {
            continue;
        }
        Quad q;
        for (int i = 0; i < 4; ++i) q[i] = cv::Point2d(poly[i].x, poly[i].y);

        std::array<std::optional<Line>, 4> sides;
        for (int i = 0; i < 4; ++i) sides[i] = refineSide(edges, q[i], q[(i + 1) % 4]);
        Quad refined = q;
        for (int i = 0; i < 4; ++i) {
            // Corner i joins side i-1 (ending at it) and side i (starting at it).
            const auto& before = sides[(i + 3) % 4];
            const auto& after = sides[i];
            if (before && after) {
                // A corner moves only when both of its sides were refit and they meet within 6
                // pixels of it.
                if (auto p = intersect(*before, *after); p && cv::norm(*p - q[i]) < 6) {
                    refined[i] = *p;
                }
            }
        }
        double minSupport = 1;
        double sumSupport = 0;
        for (int i = 0; i < 4; ++i) {
            const double s = support(thick, refined[i], refined[(i + 1) % 4]);
            minSupport = std::min(minSupport, s);
            sumSupport += s;
        }
        // The mean and the weakest side count equally: supports 1, 1, 1, 0.4 give 0.425 + 0.2 =
        // 0.625.
        const double confidence = 0.5 * (sumSupport / 4) + 0.5 * minSupport;
        if (confidence < settings.minimumConfidence) {
            continue;
        }
        if (detail::cornerAngleDeviation(refined) > settings.quadratureTolerance) {
            continue;
        }
        // Opposite sides are averaged: a from 0→1 and 3→2, b from 0→3 and 1→2.
        const double a =
            0.5 * (cv::norm(refined[1] - refined[0]) + cv::norm(refined[2] - refined[3]));
        const double b =
            0.5 * (cv::norm(refined[3] - refined[0]) + cv::norm(refined[2] - refined[1]));
        const double longer = std::max(a, b);
        // Short over long, at most 1; a degenerate quad gets 0.
        const double aspect = longer > 0 ? std::min(a, b) / longer : 0;
        // The size is checked again on the refined corners.
        if (aspect < settings.minimumAspectRatio || aspect > settings.maximumAspectRatio ||
            longer < minLonger) {
            continue;
        }
        candidates.push_back({refined, confidence});
    }

    // Best first; the inner and outer borders of one thick edge give the same outline twice.
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const Candidate& x, const Candidate& y) { return x.confidence > y.confidence; });
    std::vector<Candidate> kept;
    // After refinement both borders land on the same line to within a pixel or two; a
    // printed frame just inside a card's edge must not count as the same outline.
    constexpr double sameDistance = 3.0;
    for (const auto& c : candidates) {
        // Because the list is best first, a candidate is dropped when all four ordered corners lie
        // within 3 pixels of an outline already kept.
        const bool duplicate = std::any_of(kept.begin(), kept.end(), [&](const Candidate& k) {
            const Quad a = detail::orderCorners(k.quad);
            const Quad b = detail::orderCorners(c.quad);
            for (int i = 0; i < 4; ++i) {
                if (cv::norm(a[i] - b[i]) > sameDistance)
                    return false;
            }
            return true;
        });
        if (!duplicate)
            kept.push_back(c);
        // Counts only kept outlines; the rest of the list goes unread once the cap is met.
        if (static_cast<int>(kept.size()) >= settings.maximumObservations)
            break;
    }

    std::vector<detail::ScoredQuad> scored;
    for (const auto& k : kept) scored.push_back({k.quad, k.confidence});
    // The quads are still in working pixels of the stored image; the work size and orientation go
    // with them.
    return detail::uprightObservations(scored, workW, workH, orientation);
}

}  // namespace tolvarenzo::platform::vision
