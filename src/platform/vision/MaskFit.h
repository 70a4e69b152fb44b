#pragma once

// Four-cornered outlines fitted to the regions of a document mask.

#include <vector>

#include <opencv2/core.hpp>

#include "RectangleGeometry.h"

namespace tolvarenzo::platform::vision::detail {

// One region of the mask that may be a document, as a quadrilateral in picture pixels.
struct MaskRegion {
    Quad quad;           // clockwise on screen from the corner nearest the top-left
    double area = 0;     // the region's own area, picture pixels
    double meanProbability = 0;  // of the mask over the region
};

// The regions of `probability` (CV_32FC1, cells spread evenly over a `width`×`height` picture)
// at 0.5 and above, each with the quadrilateral that holds it most tightly: the region's
// convex hull cut down to four sides by dropping, one at a time, the side whose removal adds
// the least area. Regions smaller than `minArea` picture pixels are left out; largest first.
std::vector<MaskRegion> maskRegions(const cv::Mat& probability, int width, int height,
                                    double minArea);

// The convex polygon `hull` (at least four points) reduced to the four-sided polygon around it
// with the least added area; nothing when the sides left do not close (nearly parallel).
std::optional<Quad> enclosingQuad(const std::vector<cv::Point2d>& hull);

}  // namespace tolvarenzo::platform::vision::detail
