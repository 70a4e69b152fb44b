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
// A side of a rough outline (the mask's) may lie turned this much from the document's edge.
constexpr double kDocumentTurn = 15;
// How far to either side of a step its colours are read when telling the document's side.
constexpr int kDocumentSide = 3;
// A colour within this of the document's (three taps summed, mean over the channels) is the
// document's: twelve grey levels a tap.
constexpr double kDocumentColour = 36;
// The document's colour holds at least this share of a band along its side.
constexpr double kCommonShare = 0.4;
// How far beyond a document's edge its colour must not come again.
constexpr int kOutside = 24;

struct SideFit {
    std::optional<Line> line;
    double support = 0;
    // Whether the line is the document's own steps' (see fitSide), which may turn further.
    bool own = false;
};

// The line through `points` (one for each of `samples` places along the side a→b), the points
// off it (a finger's edge, print next to the border) left out; nothing when too few lie on it or
// it turns noticeably away from the side.
SideFit lineThrough(const std::vector<cv::Point2f>& points, cv::Point2d dir, int samples,
                    bool mostOnOne = false, double turn = 6) {
    SideFit out;
    if (points.size() < 5)
        return out;
    cv::Vec4f fit;
    Line line;
    if (mostOnOne) {
        // The line through two of the points that most of the others lie on: where the side
        // lies far off the edge at one end, the steps found there are something else, and
        // would pull a fit to all of them off.
        std::size_t most = 0;
        for (std::size_t u = 0; u < points.size(); u += 2) {
            for (std::size_t v = u + 1; v < points.size(); v += 2) {
                const cv::Point2d d = cv::Point2d(points[v] - points[u]);
                const double n = cv::norm(d);
                if (n < 8 || std::abs(d.dot(dir)) < n * std::cos(turn * kPi / 180))
                    continue;
                std::size_t count = 0;
                for (const auto& p : points) {
                    const cv::Point2d q = cv::Point2d(p - points[u]);
                    count += std::abs(q.x * d.y - q.y * d.x) <= 1.5 * n;
                }
                if (count > most) {
                    most = count;
                    line = Line{cv::Point2d(points[u]), d / n};
                }
            }
        }
        if (most < 5)
            return out;
    } else {
        cv::fitLine(points, fit, cv::DIST_HUBER, 0, 0.01, 0.01);
        line = Line{{fit[2], fit[3]}, {fit[0], fit[1]}};
    }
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
    if (std::abs(line.dir.dot(dir)) < std::cos(turn * kPi / 180))
        return out;
    out.line = line;
    out.support = static_cast<double>(near.size()) / samples;
    return out;
}

// The most common colour along the stretch `a`→`b` (its ends left out) `depth` pixels to its right
// as seen on screen going from `a` to `b` (inside an outline whose corners run clockwise); nothing
// when most of it lies outside the picture or no colour is common there (a texture).
std::optional<Colour> colourWithin(const cv::Mat& bgra, cv::Point2d a, cv::Point2d b, double depth) {
    const double length = cv::norm(b - a);
    if (length < 8)
        return std::nullopt;
    const cv::Point2d dir = (b - a) / length;
    const cv::Point2d normal(-dir.y, dir.x);
    const int samples = std::clamp(static_cast<int>(length / 4), 8, 64);
    std::vector<Colour> colours;
    // A few rows a line of print's height apart: one row may run along a line of print.
    constexpr int kRows = 4;
    for (int row = 0; row < kRows; ++row) {
        for (int i = 0; i < samples; ++i) {
            const double t = 0.1 + 0.8 * (i + 0.5) / samples;
            Colour c{};
            if (bilinearColour(bgra, a + (b - a) * t + normal * (depth + 4 * row), c))
                colours.push_back(c);
        }
    }
    if (colours.size() * 2 < static_cast<std::size_t>(kRows * samples))
        return std::nullopt;
    // The most common colour, not the median: print darkens a median of paper, and the
    // document's colour is the one around its print.
    constexpr double kSame = 8;
    std::size_t most = 0;
    std::size_t chosen = 0;
    for (std::size_t u = 0; u < colours.size(); u += 3) {
        std::size_t count = 0;
        for (const auto& c : colours) count += colourDistance(c, colours[u]) <= kSame;
        if (count > most) {
            most = count;
            chosen = u;
        }
    }
    // Where no colour holds a good part of the band, the surface is a texture (foliage, fur),
    // not a document's paper or print on it.
    if (static_cast<double>(most) < kCommonShare * static_cast<double>(colours.size()))
        return std::nullopt;
    Colour out{};
    for (const auto& c : colours) {
        if (colourDistance(c, colours[chosen]) <= kSame)
            for (std::size_t j = 0; j < 3; ++j) out[j] += c[j] / static_cast<float>(most);
    }
    return out;
}

// Where across the side a→b the colour steps, sampled along its middle, and the line through
// those points. `prior` > 0 prefers steps near the side (a Gaussian of that width). With the
// document's `inner` colour near the side (the document lying on the side's right, as seen
// along a→b on screen), a step counts only where that colour lies on its inner side and not
// on its outer: print on what lies under the document makes steps between two colours of its
// own, often stronger than the document's edge beside it.
SideFit fitSide(const cv::Mat& bgra, cv::Point2d a, cv::Point2d b, double radius, double prior,
                const std::optional<Colour>& inner = std::nullopt) {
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
    // With the document's colour known, colours are read further out too, where a pattern's
    // own colour comes again.
    const int farOut = inner ? reach + kOutside : far;
    std::vector<Colour> colours(static_cast<std::size_t>(far + farOut + 1));
    std::vector<bool> read(colours.size());
    std::vector<double> profile(span);
    std::vector<cv::Point2f> points;
    std::vector<cv::Point2f> documentPoints;
    // The document's colour as three taps sum it.
    Colour document{};
    if (inner)
        for (std::size_t j = 0; j < 3; ++j) document[j] = 3 * (*inner)[j];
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
        for (int k = -farOut; k <= far && inside; ++k) {
            // Three taps along the side: sensor noise averages out, the edge does not.
            Colour sum{};
            bool all = true;
            for (const double along : {-1.5, 0.0, 1.5}) {
                Colour c{};
                all = all && bilinearColour(bgra, base + normal * k + dir * along, c);
                for (std::size_t j = 0; j < 3; ++j) sum[j] += c[j];
            }
            inside = all || k < -far;
            colours[static_cast<std::size_t>(k + farOut)] = sum;
            read[static_cast<std::size_t>(k + farOut)] = all;
        }
        if (!inside)
            continue;
        ++seen;
        const auto difference = [&](int from, int to) {
            return colourDistance(colours[static_cast<std::size_t>(from + farOut)],
                                  colours[static_cast<std::size_t>(to + farOut)]);
        };
        int best = 0;
        double bestValue = -1;
        double bestRaw = 0;
        int bestDocument = 0;
        double bestDocumentValue = -1;
        double bestDocumentRaw = 0;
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
            if (inner && raw * weight > bestDocumentValue) {
                const double in = colourDistance(
                    colours[static_cast<std::size_t>(k + kDocumentSide + farOut)], document);
                const auto beyond = [&](int n) {
                    const auto at = static_cast<std::size_t>(k - n * kDocumentSide + farOut);
                    return read[at] ? colourDistance(colours[at], document) : 1e9;
                };
                bool edge = in <= kDocumentColour && beyond(1) >= 2 * in + kClearStep;
                // Print on the document has its paper again a little beyond, and a pattern
                // (a facade's panels) its own colour; what lies under the document does not.
                for (int n = 2; edge && n * kDocumentSide <= kOutside; ++n)
                    edge = beyond(n) > kDocumentColour;
                if (edge) {
                    bestDocumentValue = raw * weight;
                    bestDocument = k;
                    bestDocumentRaw = raw;
                }
            }
        }
        if (bestRaw >= kClearStep) {
            const double offset = subpixelPeak(profile, best, reach);
            const cv::Point2d p = base + normal * offset;
            points.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
        }
        if (bestDocumentRaw >= kClearStep) {
            const double offset = subpixelPeak(profile, bestDocument, reach);
            const cv::Point2d p = base + normal * offset;
            documentPoints.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
        }
    }
    if (seen == 0)
        return out;
    out = lineThrough(points, dir, samples);
    // The document's own steps, where they make a side along more of it than the strongest ones.
    if (inner) {
        const auto own = lineThrough(documentPoints, dir, samples, true, kDocumentTurn);
        if (own.line && own.support > out.support) {
            out = own;
            out.own = true;
        }
    }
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
    // Each side run with the outline on its right, and the document's colour a little further
    // in than the search reaches.
    const cv::Point2d centre = (coarse[0] + coarse[1] + coarse[2] + coarse[3]) * 0.25;
    const auto inward = [&](std::size_t i) {
        cv::Point2d a = current[i];
        cv::Point2d b = current[(i + 1) % 4];
        if ((centre - a).dot(cv::Point2d(a.y - b.y, b.x - a.x)) < 0)
            std::swap(a, b);
        return std::pair{a, b};
    };
    std::array<std::optional<Colour>, 4> inner;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto [a, b] = inward(i);
        inner[i] = colourWithin(bgra, a, b, std::ceil(radius) + kLineWidth + 2);
    }
    for (const auto& [reach, prior] : {std::pair{radius, 0.5 * radius}, std::pair{3.0, 0.0}}) {
        std::array<Line, 4> sides;
        std::array<double, 4> support{};
        bool turned = false;
        for (std::size_t i = 0; i < 4; ++i) {
            const auto [a, b] = inward(i);
            const auto fit = fitSide(bgra, a, b, reach, prior, inner[i]);
            sides[i] = fit.line ? *fit.line : Line{a, b - a};
            support[i] = fit.support;
            turned = turned || fit.own;
        }
        const auto corners = cornersOf(sides);
        if (!corners)
            continue;
        // A corner that ran far off took a side onto something else: keep the rough outline.
        // A side turned onto the document's own steps moves its corners further.
        bool sane = true;
        for (std::size_t i = 0; i < 4; ++i)
            sane = sane && cv::norm((*corners)[i] - current[i]) <= (turned ? 3 : 2) * reach + 2;
        if (!sane)
            continue;
        current = *corners;
        out.quad = current;
        out.support = support;
    }
    return out;
}

}  // namespace tolvarenzo::platform::vision::detail
