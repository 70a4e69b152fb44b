#pragma once

// Moving a rough outline onto the picture's own edges at full resolution.

#include <array>
#include <optional>

#include <opencv2/core.hpp>

#include "RectangleGeometry.h"

namespace tolvarenzo::platform::vision::detail {

struct RefinedOutline {
    Quad quad;
    // For each side (corner i to corner i+1), the share of its length along which the picture
    // has a clear colour step on the side's line: 1 for a document's edge seen whole, less where
    // a finger, glare or a vanishing contrast hides it.
    std::array<double, 4> support{};
};

// `coarse` (picture pixels of `bgra`, CV_8UC4, corners in order around the outline) with each
// side moved onto the strongest colour step within `radius` pixels across it, nearer steps
// preferred, then settled on the step within a few pixels; corners where the sides meet. A thin
// printed line, the same colour on both sides, is no step. Where the steps with the document's
// own colour (as found a little inside the rough side) on their inner side and none of it just
// beyond make a side along more of it, the side goes there instead, turned by up to 15 degrees:
// print or a pattern beside a pale page steps more strongly than the page's border. A side
// whose picture shows no straight step stays where it was.
RefinedOutline refineOnEdges(const cv::Mat& bgra, const Quad& coarse, double radius);

// The straight colour step across the stretch `a`→`b` within `radius` pixels of it, nearer steps
// preferred, and the share of the stretch along which it lies; no line when there is none.
struct SideStep {
    std::optional<Line> line;
    double support = 0;
};
SideStep stepAlong(const cv::Mat& bgra, cv::Point2d a, cv::Point2d b, double radius);

}  // namespace tolvarenzo::platform::vision::detail
