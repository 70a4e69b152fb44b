#pragma once

// The image derivatives the line detector finds its edges in.

#include <opencv2/core.hpp>

namespace tolvarenzo::platform::vision::detail {

struct Gradients {
    cv::Mat dx;  // CV_16SC1: the derivative of the channel that changes most at each pixel
    cv::Mat dy;
    double high = 0;  // Canny thresholds taken from this image
    double low = 0;
    // Least colour difference (summed over the three channels) between a few pixels inside
    // and outside a document's border.
    int contrast = 16;
};

// The 3×3 Sobel derivatives (mirrored border) of the channel of `bgr` (CV_8UC3) whose
// derivatives are largest at each pixel, the first channel of equals, and Canny thresholds from
// their spread.
Gradients colourGradients(const cv::Mat& bgr);

// The edges Canny's method finds in `g` with its own thresholds (L1 magnitudes): the same
// CV_8UC1 map of 0 and 255 as cv::Canny on g.dx and g.dy, in a single pass over the rows.
cv::Mat cannyEdges(const Gradients& g);

}  // namespace tolvarenzo::platform::vision::detail
