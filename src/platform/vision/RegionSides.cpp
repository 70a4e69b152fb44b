#include "RegionSides.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "EdgeRefinement.h"

namespace tolvarenzo::platform::vision::detail {
namespace {

// The region runs on past a side by this many cells before the side is doubted: the mask's
// border wobbles by about a cell.
constexpr double kRunsOn = 2.0;
// The mask's mean over the strip a side moves across: a document there, not a blob it ran into.
constexpr double kDocumentStrip = 0.85;
// The share of the new side along which the step lies: a finger may hide a part of it.
constexpr double kStepSupport = 0.6;
// A region's side turned further than this from the outline's is another side.
constexpr double kParallel = 0.985;  // cos 10°
// A card's side along a band beside a printed frame: a clear step seen along most of the band,
// parallel to the frame's side, a few pixels or more out.
constexpr double kFrameEdge = 0.8;
constexpr double kFrameParallel = 0.9986;  // cos 3°
constexpr double kFrameInset = 3.0;

}  // namespace

Quad sidesOutToRegion(const cv::Mat& bgra, const FineMask& mask, int width, int height,
                      const Quad& outline, const Quad& region, double cell) {
    const cv::Point2d centre = (outline[0] + outline[1] + outline[2] + outline[3]) * 0.25;
    std::array<Line, 4> sides;
    for (std::size_t i = 0; i < 4; ++i)
        sides[i] = Line{outline[i], outline[(i + 1) % 4] - outline[i]};
    // For each side moved, the old corners and where its new line meets the neighbouring sides.
    struct Move {
        std::size_t side;
        cv::Point2d a, b, newA, newB;
    };
    std::vector<Move> moves;
    for (std::size_t i = 0; i < 4; ++i) {
        const cv::Point2d a = outline[i];
        const cv::Point2d b = outline[(i + 1) % 4];
        const cv::Point2d dir = unit(b - a);
        const cv::Point2d out = outwardNormal(dir, a, centre);
        // The region's side most nearly along this one, and how far past it that lies.
        std::optional<Line> regionSide;
        double past = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const cv::Point2d c = region[j];
            const cv::Point2d d = region[(j + 1) % 4];
            if (std::abs(unit(d - c).dot(dir)) < kParallel)
                continue;
            const double beyond = std::min((c - a).dot(out), (d - a).dot(out));
            if (!regionSide || beyond > past) {
                regionSide = Line{c, d - c};
                past = beyond;
            }
        }
        if (!regionSide || past < kRunsOn * cell)
            continue;
        // The stretch of the region's side between the outline's neighbouring sides.
        const auto from = intersect(*regionSide, sides[(i + 3) % 4]);
        const auto to = intersect(*regionSide, sides[(i + 1) % 4]);
        if (!from || !to)
            continue;
        const auto step = stepAlong(bgra, *from, *to, std::max(4.0, 2.0 * cell));
        if (!step.line || step.support < kStepSupport)
            continue;
        const auto newA = intersect(*step.line, sides[(i + 3) % 4]);
        const auto newB = intersect(*step.line, sides[(i + 1) % 4]);
        if (!newA || !newB)
            continue;
        // The step must lie out past the side, and the mask see a document on the way.
        if ((*newA - a).dot(out) < cell || (*newB - b).dot(out) < cell)
            continue;
        // A document's edge ends at its corners; a background edge it lies along (a light box's
        // under a page the mask runs on over) goes on past one.
        const cv::Point2d along = unit(*newB - *newA);
        const double onward = 0.1 * cv::norm(*newB - *newA);
        const auto runsOn = [&](cv::Point2d corner, cv::Point2d away) {
            return stepAlong(bgra, corner + away * 4.0, corner + away * (4.0 + onward), 2.0)
                       .support >= kStepSupport;
        };
        if (runsOn(*newA, -along) || runsOn(*newB, along))
            continue;
        const Quad strip = orderCorners(Quad{a, b, *newB, *newA});
        if (maskAgreement(mask, strip, width, height).inside < kDocumentStrip)
            continue;
        sides[i] = *step.line;
        moves.push_back({i, a, b, *newA, *newB});
    }
    if (moves.empty())
        return outline;
    // A printed frame inside a card runs parallel to its edge a little within: the lines may
    // close the outline on the frame's sides and the band's foot. Along the stretch a side moved
    // across (the band), the frame is gone and the card's own side shows as the band's end.
    for (const auto& m : moves) {
        for (const bool atA : {true, false}) {
            const std::size_t k = atA ? (m.side + 3) % 4 : (m.side + 1) % 4;
            if (std::any_of(moves.begin(), moves.end(), [&](const Move& o) { return o.side == k; }))
                continue;
            const cv::Point2d from = atA ? m.a : m.b;
            const cv::Point2d to = atA ? m.newA : m.newB;
            const double stretch = cv::norm(to - from);
            if (stretch < 16)
                continue;
            const cv::Point2d dir = unit(outline[(k + 1) % 4] - outline[k]);
            const cv::Point2d out = outwardNormal(dir, outline[k], centre);
            const auto edge = stepAlong(bgra, from, to, std::max(4.0, cell));
            if (!edge.line || edge.support < kFrameEdge ||
                std::abs(edge.line->dir.dot(dir)) < kFrameParallel)
                continue;
            // The card's side, parallel to the frame's, through the band's own side.
            const cv::Point2d middle = (from + to) * 0.5;
            const auto on = intersect(*edge.line, Line{middle, out});
            if (!on || (*on - middle).dot(out) < kFrameInset)
                continue;
            sides[k] = Line{*on, dir};
        }
    }
    return cornersOf(sides).value_or(outline);
}

}  // namespace tolvarenzo::platform::vision::detail
