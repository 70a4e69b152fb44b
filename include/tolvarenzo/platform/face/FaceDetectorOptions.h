#pragma once

namespace tolvarenzo::platform::face {

enum class PerformanceMode { fast, accurate };
enum class LandmarkMode { none, all };
enum class ClassificationMode { none, all };
enum class ContourMode { none, all };

// What a face detector is asked to find. Set once, before the detector is made.
struct FaceDetectorOptions {
    PerformanceMode performanceMode = PerformanceMode::fast;
    LandmarkMode landmarkMode = LandmarkMode::none;
    // all: eye-open and smiling probabilities.
    ClassificationMode classificationMode = ClassificationMode::none;
    ContourMode contourMode = ContourMode::none;
    bool isTrackingEnabled = false;
    // Smallest face to report: the face's width as a share of the upright image's width.
    double minFaceSize = 0.1;
};

}  // namespace tolvarenzo::platform::face
