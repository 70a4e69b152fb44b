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

}  // namespace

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

std::vector<MaskRegion> maskRegions(const cv::Mat& probability, int width, int height,
                                    double minArea) {
    CV_Assert(probability.type() == CV_32FC1);
    cv::Mat fine;
    cv::resize(probability, fine, probability.size() * kUpsample, 0, 0, cv::INTER_LINEAR);
    cv::Mat binary = fine >= 0.5f;
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(binary, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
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
        const auto quad = enclosingQuad(hullPicture);
        if (!quad)
            continue;
        regionMask.setTo(0);
        cv::drawContours(regionMask, std::vector<std::vector<cv::Point>>{contour}, 0, 255,
                         cv::FILLED);
        MaskRegion r;
        r.quad = *quad;
        r.area = area;
        r.meanProbability = cv::mean(fine, regionMask)[0];
        out.push_back(r);
    }
    std::sort(out.begin(), out.end(),
              [](const MaskRegion& a, const MaskRegion& b) { return a.area > b.area; });
    return out;
}

}  // namespace tolvarenzo::platform::vision::detail
