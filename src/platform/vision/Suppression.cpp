#include "Suppression.h"

#include <algorithm>
#include <cmath>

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

// Confidences closer than this are about the same.
constexpr double kComparable = 0.05;

int sharedCorners(const Quad& a, const Quad& b, double tolerance) {
    int shared = 0;
    for (const auto& p : a) {
        shared += std::any_of(b.begin(), b.end(),
                              [&](const cv::Point2d& q) { return cv::norm(p - q) <= tolerance; });
    }
    return shared;
}

}  // namespace

bool liesWithin(const Quad& outer, const Quad& inner) {
    return liesWithin(outer, inner,
                      0.01 * std::sqrt(std::max(0.0, cv::contourArea(hullOf(outer)))));
}

bool liesWithin(const Quad& outer, const Quad& inner, double margin) {
    const auto hull = hullOf(outer);
    return std::all_of(inner.begin(), inner.end(), [&](const cv::Point2d& p) {
        return cv::pointPolygonTest(hull, cv::Point2f(p), true) >= -margin;
    });
}

double jaccardIndex(const Quad& a, const Quad& b) {
    const auto ha = hullOf(a);
    const auto hb = hullOf(b);
    const double areaA = cv::contourArea(ha);
    const double areaB = cv::contourArea(hb);
    if (areaA <= 0 || areaB <= 0)
        return 0;
    // The part of a inside b, clipped side by side of b (both convex): exact, and in double
    // precision throughout.
    std::vector<cv::Point2d> clipped(ha.begin(), ha.end());
    const double turn = [&] {
        const cv::Point2d u = cv::Point2d(hb[1]) - cv::Point2d(hb[0]);
        const cv::Point2d v = cv::Point2d(hb[2]) - cv::Point2d(hb[1]);
        return u.x * v.y - u.y * v.x > 0 ? 1.0 : -1.0;
    }();
    for (std::size_t i = 0; i < hb.size() && !clipped.empty(); ++i) {
        const cv::Point2d e0 = hb[i];
        const cv::Point2d e1 = hb[(i + 1) % hb.size()];
        const auto side = [&](const cv::Point2d& p) {
            return turn * ((e1.x - e0.x) * (p.y - e0.y) - (e1.y - e0.y) * (p.x - e0.x));
        };
        std::vector<cv::Point2d> next;
        for (std::size_t j = 0; j < clipped.size(); ++j) {
            const cv::Point2d& p = clipped[j];
            const cv::Point2d& q = clipped[(j + 1) % clipped.size()];
            const double sp = side(p);
            const double sq = side(q);
            if (sp >= 0)
                next.push_back(p);
            if ((sp >= 0) != (sq >= 0))
                next.push_back(p + (q - p) * (sp / (sp - sq)));
        }
        clipped = std::move(next);
    }
    double inter = 0;
    for (std::size_t i = 0; i < clipped.size(); ++i) {
        const auto& p = clipped[i];
        const auto& q = clipped[(i + 1) % clipped.size()];
        inter += p.x * q.y - q.x * p.y;
    }
    inter = std::abs(inter) / 2;
    const double uni = areaA + areaB - inter;
    return uni > 0 ? std::clamp(inter / uni, 0.0, 1.0) : 0;
}

std::vector<ScoredQuad> withoutNearDuplicates(std::vector<ScoredQuad> found,
                                              double cornerTolerance) {
    std::stable_sort(found.begin(), found.end(), [](const ScoredQuad& a, const ScoredQuad& b) {
        return a.confidence > b.confidence;
    });
    const auto area = [](const Quad& q) { return cv::contourArea(hullOf(q)); };
    const auto nearCopies = [&](const Quad& a, const Quad& b) {
        return sharedCorners(a, b, cornerTolerance) >= 3 || jaccardIndex(a, b) >= 0.9;
    };
    // `into` (the more convincing) takes in `other`.
    const auto merge = [&](ScoredQuad& into, const ScoredQuad& other) {
        if (into.confidence - other.confidence < kComparable &&
            area(other.quad) > area(into.quad) && liesWithin(other.quad, into.quad)) {
            // About as convincing: the outer one is the document, the inner one a frame
            // printed on it. It keeps the higher confidence of the two. Copies that cross
            // are two takes of one edge, and noise moves their confidences past each other:
            // the more convincing stays as it is.
            into.quad = other.quad;
        }
    };
    std::vector<ScoredQuad> kept;
    for (auto& candidate : found) {
        const auto copy = std::find_if(kept.begin(), kept.end(), [&](const ScoredQuad& k) {
            return nearCopies(candidate.quad, k.quad);
        });
        if (copy == kept.end())
            kept.push_back(std::move(candidate));
        else
            merge(*copy, candidate);
    }
    // An outline that took a larger copy's corners may now be a near-copy of another one kept:
    // merged too, until no two are near-copies.
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < kept.size() && !merged; ++i) {
            for (std::size_t j = i + 1; j < kept.size() && !merged; ++j) {
                if (nearCopies(kept[i].quad, kept[j].quad)) {
                    merge(kept[i], kept[j]);
                    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                }
            }
        }
    }
    return kept;
}

}  // namespace tolvarenzo::platform::vision::detail
