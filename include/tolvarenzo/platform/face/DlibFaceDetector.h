#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tolvarenzo/platform/face/FaceDetector.h"

namespace tolvarenzo::platform::face {

struct FaceDetectorSettings {
    // The 68-point landmark model. Loaded once per process (per path), off the main thread.
    std::string modelPath = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";
    // Images are searched at most this many pixels on their longer side. The face finder
    // sees faces from about 80 pixels wide, so at 640 a face must span about an eighth of
    // the image's longer side.
    int workingSize = 640;
    // Least score of the face finder's HOG filters for a face to count. Real faces score
    // about 1 and more; clothing patterns and badges that resemble a face score below 0.2.
    double detectionThreshold = 0.4;
};

// The real detector: dlib's HOG face finder and 68-point landmarks.
//  - eye-open probability from the eye aspect ratio EAR = (|p2-p6| + |p3-p5|) / (2 |p1-p4|):
//    p = clamp((EAR - 0.12) / 0.16, 0, 1), so a closed eye (EAR below about 0.18, the usual
//    blink threshold) reads below 0.4 and an open one (0.25 and more) above 0.8;
//  - smiling probability from mouth width and corner lift, both relative to the distance of
//    the outer eye corners after levelling the eyes: w = mouth width / eye span (about 0.55
//    neutral, 0.7 and more in a broad smile), lift = (height of the upper lip's inner centre -
//    corner height) / eye span (about 0 neutral, 0.05 and more smiling); p = clamp(0.6 (w - 0.55) /
//    0.15 + 0.4 lift / 0.06, 0, 1);
//  - yaw from a head-pose fit (solvePnP) of six landmarks to a generic face model, with a
//    focal length of the image's longer side.
// Detection runs on a serial queue of the detector's own; each completion hops to main.
// Fed faster than it analyses, it keeps at most one picture in analysis and one waiting: a
// newer picture replaces the waiting one, whose completion gets a frameDropped error.
// The performance mode, contour and tracking options do not change how it searches.
class DlibFaceDetector final : public FaceDetector {
  public:
    explicit DlibFaceDetector(FaceDetectorOptions options,
                              FaceDetectorSettings settings = defaultSettings());
    ~DlibFaceDetector() override;

    void process(const ui::Image& image, ui::ImageOrientation orientation,
                 Completion completion) override;

    // The same search, synchronously on the calling thread (tools and benchmarks). Returns
    // the faces; on failure nullopt with `error` set when given.
    std::optional<std::vector<Face>> detect(const ui::Image& image,
                                            ui::ImageOrientation orientation,
                                            foundation::Error* error = nullptr);

    // Pictures given to process() that were analysed, and that were dropped unanalysed.
    struct Statistics {
        std::uint64_t analysed = 0;
        std::uint64_t dropped = 0;
    };
    Statistics statistics() const;

    // Settings used by FaceDetector::faceDetector. Thread-safe.
    static FaceDetectorSettings defaultSettings();
    static void setDefaultSettings(FaceDetectorSettings settings);

    struct Engine;

  private:
    std::shared_ptr<Engine> engine_;
};

}  // namespace tolvarenzo::platform::face
