#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "tolvarenzo/platform/face/DlibFaceDetector.h"

namespace tolvarenzo::platform::face {

// The 68 landmark points of one face in the usual numbering (0-16 jaw, 17-26 brows, 27-35
// nose, 36-41 the eye on the image's left, 42-47 the other eye, 48-59 outer lips, 60-67
// inner lips), in pixels of the picture that was searched.
using Landmarks = std::array<cv::Point2d, 68>;

// The four readings of a face, from its landmarks (see DlibFaceDetector for the formulas).
// `firstPoint` is 36 or 42.
double eyeOpenProbability(const Landmarks& points, std::size_t firstPoint);
double smilingProbability(const Landmarks& points);
std::optional<double> yawDegrees(const Landmarks& points, cv::Size searchedSize);

struct FoundFace {
    Landmarks points;       // in the searched picture
    cv::Size searchedSize;  // the upright picture, scaled down to the working size
};

// The faces the detector would measure in `image` and their landmarks, found with a face
// finder of its own (tools and tests); nullopt with `error` set when the search fails.
std::optional<std::vector<FoundFace>> findFaceLandmarks(const ui::Image& image,
                                                        ui::ImageOrientation orientation,
                                                        double minFaceSize,
                                                        const FaceDetectorSettings& settings,
                                                        foundation::Error& error);

}  // namespace tolvarenzo::platform::face
