#pragma once

// Four-cornered outlines fitted to the regions of a document mask.

#include <vector>

#include <opencv2/core.hpp>

#include "RectangleGeometry.h"

namespace tolvarenzo::platform::vision::detail {

// One region of the mask that may be a document, as a quadrilateral in picture pixels.
struct MaskRegion {
    Quad quad;                   // clockwise on screen from the corner nearest the top-left
    double area = 0;             // the region's own area, picture pixels
    double meanProbability = 0;  // of the mask over the region
};

// The regions of `probability` (CV_32FC1, cells spread evenly over a `width`×`height` picture)
// at 0.5 and above, each with its quadrilateral: the one that holds it most tightly (the
// region's convex hull cut down to four sides), its sides then fitted to the region's outline
// (see sidesFittedToOutline). Regions smaller than `minArea` picture pixels are left out;
// largest first.
std::vector<MaskRegion> maskRegions(const cv::Mat& probability, int width, int height,
                                    double minArea);

// The regions of `probability` an outline `settings` asks for could fit (large enough for its
// smallest outline), at most eight, largest first.
std::vector<MaskRegion> askedRegions(const cv::Mat& probability, int width, int height,
                                     const RectangleDetectionSettings& settings);

// `quad`'s sides moved onto the points of `outline` nearest each (the stretches near the
// corners left out), by a fit that gives little weight to points far off the line and then
// leaves out those more than `tolerance` off it: a blob the region runs into, or a bite out of
// it, moves a side less than the enclosing outline does. Nothing when a side has too few
// points.
std::optional<Quad> sidesFittedToOutline(const std::vector<cv::Point2d>& outline, const Quad& quad,
                                         double tolerance);

// The convex polygon `hull` (at least four points) reduced to the four-sided polygon around it
// with the least added area; nothing when the sides left do not close (nearly parallel).
std::optional<Quad> enclosingQuad(const std::vector<cv::Point2d>& hull);

}  // namespace tolvarenzo::platform::vision::detail
