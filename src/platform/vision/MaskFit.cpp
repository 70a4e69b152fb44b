#include "MaskFit.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace tolvarenzo::platform::vision::detail {
namespace {

// The mask is drawn at this many times its own size before tracing, so a region's outline
// follows the smooth 0.5 level of the probabilities rather than whole cells.
constexpr int kUpsample = 4;

double polygonArea(const std::vector<cv::Point2d>& p) {
    double a = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const auto& u = p[i];
        const auto& v = p[(i + 1) % p.size()];
        a += u.x * v.y - v.x * u.y;
    }
    return std::abs(a) / 2;
}

// Distance of p from the segment a→b, and where along it p lies (0 at a, 1 at b).
std::pair<double, double> fromSegment(cv::Point2d p, cv::Point2d a, cv::Point2d b) {
    const cv::Point2d d = b - a;
    const double len2 = d.dot(d);
    const double t = len2 > 0 ? (p - a).dot(d) / len2 : 0;
    const cv::Point2d q = a + d * std::clamp(t, 0.0, 1.0);
    return {cv::norm(p - q), t};
}

}  // namespace

std::optional<Quad> sidesFittedToOutline(const std::vector<cv::Point2d>& outline, const Quad& quad,
                                         double tolerance) {
    Quad current = quad;
    for (int pass = 0; pass < 2; ++pass) {
        std::array<std::vector<cv::Point2f>, 4> onSide;
        std::array<std::vector<cv::Point2f>, 4> onLine;
        for (const auto& p : outline) {
            std::size_t nearest = 0;
            double nearestDistance = 1e300;
            double along = 0;
            for (std::size_t i = 0; i < 4; ++i) {
                const auto [d, t] = fromSegment(p, current[i], current[(i + 1) % 4]);
                if (d < nearestDistance) {
                    nearestDistance = d;
                    nearest = i;
                    along = t;
                }
            }
            // Near a corner a point may belong to either side (and corners are often rounded).
            if (along <= 0.1 || along >= 0.9)
                continue;
            const cv::Point2f point(static_cast<float>(p.x), static_cast<float>(p.y));
            onSide[nearest].push_back(point);
            if (nearestDistance <= tolerance)
                onLine[nearest].push_back(point);
        }
        std::array<Line, 4> lines;
        for (std::size_t i = 0; i < 4; ++i) {
            cv::Vec4f fit;
            if (onLine[i].size() >= 4 && onLine[i].size() * 4 >= onSide[i].size()) {
                // Most of the side lies on the line so far; a bite out of the region (a finger)
                // or a blob it runs into is left out.
                cv::fitLine(onLine[i], fit, cv::DIST_L2, 0, 0.01, 0.01);
            } else if (onSide[i].size() >= 4) {
                // The line so far is off (the enclosing outline reached for a blob): the fit
                // that gives little weight to points far from it.
                cv::fitLine(onSide[i], fit, cv::DIST_HUBER, 0, 0.01, 0.01);
            } else {
                return pass == 0 ? std::nullopt : std::optional<Quad>(current);
            }
            lines[i] = Line{{fit[2], fit[3]}, {fit[0], fit[1]}};
        }
        const auto next = cornersOf(lines);
        if (!next)
            return current;
        current = *next;
    }
    return current;
}

std::optional<Quad> enclosingQuad(const std::vector<cv::Point2d>& hull) {
    if (hull.size() < 4)
        return std::nullopt;
    std::vector<cv::Point2d> poly = hull;
    while (poly.size() > 4) {
        // Dropping side (i, i+1) extends its neighbours (i-1, i) and (i+1, i+2) to where they
        // meet; the triangle between adds to the area.
        const std::size_t n = poly.size();
        double bestAdded = -1;
        std::size_t best = 0;
        cv::Point2d bestPoint;
        for (std::size_t i = 0; i < n; ++i) {
            const auto& p0 = poly[(i + n - 1) % n];
            const auto& p1 = poly[i];
            const auto& p2 = poly[(i + 1) % n];
            const auto& p3 = poly[(i + 2) % n];
            const auto meet = intersect(Line{p0, p1 - p0}, Line{p3, p2 - p3});
            if (!meet)
                continue;
            // The meeting point must lie beyond the dropped side, ahead of both neighbours.
            if ((*meet - p1).dot(p1 - p0) < 0 || (*meet - p2).dot(p2 - p3) < 0)
                continue;
            const double added = polygonArea({p1, *meet, p2});
            if (bestAdded < 0 || added < bestAdded) {
                bestAdded = added;
                best = i;
                bestPoint = *meet;
            }
        }
        if (bestAdded < 0)
            return std::nullopt;
        poly[best] = bestPoint;
        poly.erase(poly.begin() + static_cast<long>((best + 1) % n));
    }
    Quad q;
    std::copy(poly.begin(), poly.end(), q.begin());
    return orderCorners(q);
}

std::vector<MaskRegion> askedRegions(const cv::Mat& probability, int width, int height,
                                     const RectangleDetectionSettings& settings) {
    const double minLonger = minimumLongerSide(width, height, settings);
    const double minArea =
        0.25 * minLonger * minLonger * std::max(0.05f, settings.minimumAspectRatio);
    constexpr std::size_t maxRegions = 8;
    auto regions = maskRegions(probability, width, height, minArea);
    if (regions.size() > maxRegions)
        regions.resize(maxRegions);
    return regions;
}

std::vector<MaskRegion> maskRegions(const cv::Mat& probability, int width, int height,
                                    double minArea) {
    CV_Assert(probability.type() == CV_32FC1);
    cv::Mat fine;
    cv::resize(probability, fine, probability.size() * kUpsample, 0, 0, cv::INTER_LINEAR);
    cv::Mat binary = fine >= 0.5f;
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(binary, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    // Fine pixel (i, j) has its centre at (i + 0.5) / fine.cols of the picture's width.
    const double sx = static_cast<double>(width) / fine.cols;
    const double sy = static_cast<double>(height) / fine.rows;
    const auto toPicture = [&](cv::Point2f p) {
        return cv::Point2d((p.x + 0.5) * sx - 0.5, (p.y + 0.5) * sy - 0.5);
    };
    std::vector<MaskRegion> out;
    cv::Mat regionMask(fine.size(), CV_8UC1);
    for (const auto& contour : contours) {
        const double area = cv::contourArea(contour) * sx * sy;
        if (area < minArea || contour.size() < 3)
            continue;
        std::vector<cv::Point> hull;
        cv::convexHull(contour, hull);
        std::vector<cv::Point2d> hullPicture;
        for (const auto& p : hull) hullPicture.push_back(toPicture(p));
        const auto enclosing = enclosingQuad(hullPicture);
        if (!enclosing)
            continue;
        std::vector<cv::Point2d> outline;
        outline.reserve(contour.size());
        for (const auto& p : contour) outline.push_back(toPicture(p));
        // A cell of the mask: the outline's own wobble stays within it.
        auto quad = sidesFittedToOutline(outline, *enclosing, std::max(sx, sy) * kUpsample);
        if (!quad)
            quad = enclosing;
        regionMask.setTo(0);
        cv::drawContours(regionMask, std::vector<std::vector<cv::Point>>{contour}, 0, 255,
                         cv::FILLED);
        MaskRegion r;
        r.quad = orderCorners(*quad);
        r.area = area;
        r.meanProbability = cv::mean(fine, regionMask)[0];
        out.push_back(r);
    }
    std::sort(out.begin(), out.end(),
              [](const MaskRegion& a, const MaskRegion& b) { return a.area > b.area; });
    return out;
}

}  // namespace tolvarenzo::platform::vision::detail
