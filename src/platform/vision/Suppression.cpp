#include "Suppression.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace tolvarenzo::platform::vision::detail {
namespace {

std::vector<cv::Point2f> hullOf(const Quad& q) {
    std::vector<cv::Point2f> points;
    for (const auto& p : q) points.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    std::vector<cv::Point2f> hull;
    cv::convexHull(points, hull);
    return hull;
}

int sharedCorners(const Quad& a, const Quad& b, double tolerance) {
    int shared = 0;
    for (const auto& p : a) {
        shared += std::any_of(b.begin(), b.end(),
                              [&](const cv::Point2d& q) { return cv::norm(p - q) <= tolerance; });
    }
    return shared;
}

}  // namespace

double jaccardIndex(const Quad& a, const Quad& b) {
    const auto ha = hullOf(a);
    const auto hb = hullOf(b);
    const double areaA = cv::contourArea(ha);
    const double areaB = cv::contourArea(hb);
    if (areaA <= 0 || areaB <= 0)
        return 0;
    std::vector<cv::Point2f> common;
    const double inter = cv::intersectConvexConvex(ha, hb, common, true);
    const double uni = areaA + areaB - inter;
    return uni > 0 ? std::clamp(inter / uni, 0.0, 1.0) : 0;
}

std::vector<ScoredQuad> withoutNearDuplicates(std::vector<ScoredQuad> found,
                                              double cornerTolerance) {
    std::stable_sort(found.begin(), found.end(), [](const ScoredQuad& a, const ScoredQuad& b) {
        return a.confidence > b.confidence;
    });
    std::vector<ScoredQuad> kept;
    for (auto& candidate : found) {
        const bool duplicate = std::any_of(kept.begin(), kept.end(), [&](const ScoredQuad& k) {
            return sharedCorners(candidate.quad, k.quad, cornerTolerance) >= 3 ||
                   jaccardIndex(candidate.quad, k.quad) >= 0.9;
        });
        if (!duplicate)
            kept.push_back(std::move(candidate));
    }
    return kept;
}

}  // namespace tolvarenzo::platform::vision::detail
