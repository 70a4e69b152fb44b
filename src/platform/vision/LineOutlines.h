#pragma once

// The line detector's search, for the detectors built on it.

#include <vector>

#include <opencv2/core.hpp>

#include "RectangleGeometry.h"
#include "tolvarenzo/platform/vision/RectangleDetector.h"

namespace tolvarenzo::platform::vision::detail {

// The line detector's outlines of `bgra` (CV_8UC4; a view into a larger picture will do), best
// first, in its pixels, searched at most `workingSize` pixels on the longer side. Corners may lie
// a little outside the picture. `shrunk`, when given, is `bgra` already shrunk by
// lineSearchScale (cv::resize's INTER_LINEAR_EXACT), which the search would otherwise make.
std::vector<ScoredQuad> lineOutlines(const cv::Mat& bgra,
                                     const RectangleDetectionSettings& settings, int workingSize,
                                     const cv::Mat* shrunk = nullptr);

// The scale the line search shrinks a picture of `size` by before it looks for lines (1 for none).
double lineSearchScale(cv::Size size, int workingSize);

// The same, for one document whose rough outline is `expected` (in `bgra`'s pixels): the
// outlines nearest it are checked first, before larger boxes around it use up the checks. With
// `paleBorders` they are also checked against `bgra`'s own spread of colour whatever else was
// kept, as in a flat, pale picture: for a pale document on a background of about its colour
// where the picture is not flat elsewhere. `paleAlike`, when given, is set to whether the
// outlines are also those asking for `paleBorders` would give (when nothing else was kept, the
// search checks against the spread of colour anyway).
std::vector<ScoredQuad> lineOutlinesNear(const cv::Mat& bgra,
                                         const RectangleDetectionSettings& settings,
                                         int workingSize, const Quad& expected,
                                         bool paleBorders = false, bool* paleAlike = nullptr);

}  // namespace tolvarenzo::platform::vision::detail
