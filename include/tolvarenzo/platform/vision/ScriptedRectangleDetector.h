#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "tolvarenzo/platform/vision/RectangleDetector.h"

namespace tolvarenzo::platform::vision {

// A detector for tests: answers each call with the next scripted outcome (outlines, an empty
// list, no list, foreign observations or an error) and records what it was asked. With an
// empty script it answers an empty list. Thread-safe.
class ScriptedRectangleDetector final : public RectangleDetector {
  public:
    struct Call {
        int width = 0;  // stored pixels
        int height = 0;
        imaging::ImagePropertyOrientation orientation = imaging::ImagePropertyOrientation::up;
        RectangleDetectionSettings settings;
    };

    void enqueue(RectangleDetection outcome);
    void enqueueObservations(std::vector<RectangleObservation> observations);
    void enqueueError(foundation::Error error);

    std::vector<Call> calls() const;

    RectangleDetection detectRectangles(const ui::Bitmap& stored,
                                        imaging::ImagePropertyOrientation orientation,
                                        const RectangleDetectionSettings& settings) override;

  private:
    mutable std::mutex mutex_;
    std::deque<RectangleDetection> script_;
    std::vector<Call> calls_;
};

}  // namespace tolvarenzo::platform::vision
