#include "EdgeRefinement.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace tolvarenzo::platform::vision::detail {
namespace {

constexpr double kPi = 3.14159265358979323846;
// A step smaller than this (colour difference over two pixels, summed over the channels) is
// sensor noise or print, not a document's edge.
constexpr double kClearStep = 24;
// Printed lines this many pixels wide or less are told from edges.
constexpr int kLineWidth = 5;

// Bilinear colour at p, or false outside the picture.
bool colourAt(const cv::Mat& bgra, cv::Point2d p, std::array<float, 3>& out) {
    const double fxFloor = std::floor(p.x);
    const double fyFloor = std::floor(p.y);
    if (fxFloor < 0 || fyFloor < 0 || fxFloor + 1 >= bgra.cols || fyFloor + 1 >= bgra.rows)
        return false;
    const int x0 = static_cast<int>(fxFloor);
    const int y0 = static_cast<int>(fyFloor);
    const float fx = static_cast<float>(p.x - fxFloor);
    const float fy = static_cast<float>(p.y - fyFloor);
    const auto* r0 = bgra.ptr<cv::Vec4b>(y0);
    const auto* r1 = bgra.ptr<cv::Vec4b>(y0 + 1);
    for (int c = 0; c < 3; ++c) {
        out[static_cast<std::size_t>(c)] = (r0[x0][c] * (1 - fx) + r0[x0 + 1][c] * fx) * (1 - fy) +
                                           (r1[x0][c] * (1 - fx) + r1[x0 + 1][c] * fx) * fy;
    }
    return true;
}

struct SideFit {
    std::optional<Line> line;
    double support = 0;
};

// Where across the side a→b the colour steps, sampled along its middle, and the line through
// those points. `prior` > 0 prefers steps near the side (a Gaussian of that width).
SideFit fitSide(const cv::Mat& bgra, cv::Point2d a, cv::Point2d b, double radius, double prior) {
    SideFit out;
    const double length = cv::norm(b - a);
    if (length < 8)
        return out;
    const cv::Point2d dir = (b - a) / length;
    const cv::Point2d normal(-dir.y, dir.x);
    const int samples = std::clamp(static_cast<int>(length / 4), 8, 64);
    const int reach = std::max(2, static_cast<int>(std::ceil(radius)));
    const std::size_t span = static_cast<std::size_t>(2 * reach + 3);
    // Colours reach a line's width further, to tell a line from an edge at the ends too.
    const int far = reach + 1 + kLineWidth;
    std::vector<std::array<float, 3>> colours(static_cast<std::size_t>(2 * far + 1));
    std::vector<double> profile(span);
    std::vector<cv::Point2f> points;
    std::vector<double> strengths;
    // The preference for each offset, the same for every sample.
    std::vector<double> weights(span);
    for (int k = -reach; k <= reach; ++k)
        weights[static_cast<std::size_t>(k + reach + 1)] =
            prior > 0 ? std::exp(-0.5 * (k / prior) * (k / prior)) : 1.0;
    int seen = 0;
    for (int i = 0; i < samples; ++i) {
        // The ends are left out: corners may be rounded or cut.
        const double t = 0.1 + 0.8 * (i + 0.5) / samples;
        const cv::Point2d base = a + (b - a) * t;
        bool inside = true;
        for (int k = -far; k <= far && inside; ++k) {
            // Three taps along the side: sensor noise averages out, the edge does not.
            std::array<float, 3> sum{};
            for (const double along : {-1.5, 0.0, 1.5}) {
                std::array<float, 3> c{};
                inside = inside && colourAt(bgra, base + normal * k + dir * along, c);
                for (std::size_t j = 0; j < 3; ++j) sum[j] += c[j];
            }
            colours[static_cast<std::size_t>(k + far)] = sum;
        }
        if (!inside)
            continue;
        ++seen;
        const auto difference = [&](int from, int to) {
            const auto& a = colours[static_cast<std::size_t>(from + far)];
            const auto& b = colours[static_cast<std::size_t>(to + far)];
            return (std::abs(b[0] - a[0]) + std::abs(b[1] - a[1]) + std::abs(b[2] - a[2])) / 3.0;
        };
        int best = 0;
        double bestValue = -1;
        double bestRaw = 0;
        for (int k = -reach; k <= reach; ++k) {
            double raw = difference(k - 1, k + 1);
            // A thin printed line (a frame just inside a card's edge, a grid's rule) has the
            // same colour on both sides: no edge between two surfaces.
            if (difference(k - kLineWidth, k + kLineWidth) < 0.5 * kClearStep)
                raw = 0;
            profile[static_cast<std::size_t>(k + reach + 1)] = raw;
            const double weight = weights[static_cast<std::size_t>(k + reach + 1)];
            if (raw * weight > bestValue) {
                bestValue = raw * weight;
                best = k;
                bestRaw = raw;
            }
        }
        if (bestRaw < kClearStep)
            continue;
        const double offset = subpixelPeak(profile, best, reach);
        const cv::Point2d p = base + normal * offset;
        points.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
        strengths.push_back(bestRaw);
    }
    if (seen == 0 || points.size() < 5)
        return out;
    cv::Vec4f fit;
    cv::fitLine(points, fit, cv::DIST_HUBER, 0, 0.01, 0.01);
    Line line{{fit[2], fit[3]}, {fit[0], fit[1]}};
    // Points off the line (a finger's edge, print next to the border) are dropped and the line
    // fitted again to the rest, least squares.
    const auto distance = [&](const cv::Point2f& p) {
        const cv::Point2d d = cv::Point2d(p) - line.point;
        return std::abs(d.x * line.dir.y - d.y * line.dir.x);
    };
    std::vector<cv::Point2f> near;
    for (const auto& p : points) {
        if (distance(p) <= 1.5)
            near.push_back(p);
    }
    if (near.size() < 5)
        return out;
    cv::fitLine(near, fit, cv::DIST_L2, 0, 0.01, 0.01);
    line = Line{{fit[2], fit[3]}, {fit[0], fit[1]}};
    // A line that turns noticeably away from the side is another edge.
    if (std::abs(line.dir.dot(dir)) < std::cos(6 * kPi / 180))
        return out;
    out.line = line;
    out.support = static_cast<double>(near.size()) / samples;
    return out;
}

}  // namespace

SideStep stepAlong(const cv::Mat& bgra, cv::Point2d a, cv::Point2d b, double radius) {
    const auto fit = fitSide(bgra, a, b, radius, 0.5 * radius);
    return {fit.line, fit.support};
}

RefinedOutline refineOnEdges(const cv::Mat& bgra, const Quad& coarse, double radius) {
    CV_Assert(bgra.type() == CV_8UC4);
    RefinedOutline out{coarse, {}};
    // First far, preferring steps near the rough side, then near, on the step found.
    Quad current = coarse;
    for (const auto& [reach, prior] : {std::pair{radius, 0.5 * radius}, std::pair{3.0, 0.0}}) {
        std::array<Line, 4> sides;
        std::array<double, 4> support{};
        for (std::size_t i = 0; i < 4; ++i) {
            const cv::Point2d a = current[i];
            const cv::Point2d b = current[(i + 1) % 4];
            const auto fit = fitSide(bgra, a, b, reach, prior);
            sides[i] = fit.line ? *fit.line : Line{a, b - a};
            support[i] = fit.support;
        }
        const auto corners = cornersOf(sides);
        if (!corners)
            continue;
        // A corner that ran far off took a side onto something else: keep the rough outline.
        bool sane = true;
        for (std::size_t i = 0; i < 4; ++i)
            sane = sane && cv::norm((*corners)[i] - current[i]) <= 2 * reach + 2;
        if (!sane)
            continue;
        current = *corners;
        out.quad = current;
        out.support = support;
    }
    return out;
}

}  // namespace tolvarenzo::platform::vision::detail
