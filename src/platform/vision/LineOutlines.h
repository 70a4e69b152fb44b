#pragma once

// The line detector's search, for the detectors built on it.

#include <vector>

#include <opencv2/core.hpp>

#include "RectangleGeometry.h"
#include "tolvarenzo/platform/vision/RectangleDetector.h"

namespace tolvarenzo::platform::vision::detail {

// The line detector's outlines of `bgra` (CV_8UC4; a view into a larger picture will do), best
// first, in its pixels, searched at most `workingSize` pixels on the longer side. Corners may lie
// a little outside the picture.
std::vector<ScoredQuad> lineOutlines(const cv::Mat& bgra,
                                     const RectangleDetectionSettings& settings, int workingSize);

// The same, for one document whose rough outline is `expected` (in `bgra`'s pixels): the
// outlines nearest it are checked first, before larger boxes around it use up the checks. With
// `paleBorders` they are also checked against `bgra`'s own spread of colour whatever else was
// kept, as in a flat, pale picture: for a pale document on a background of about its colour
// where the picture is not flat elsewhere.
std::vector<ScoredQuad> lineOutlinesNear(const cv::Mat& bgra,
                                         const RectangleDetectionSettings& settings,
                                         int workingSize, const Quad& expected,
                                         bool paleBorders = false);

}  // namespace tolvarenzo::platform::vision::detail
