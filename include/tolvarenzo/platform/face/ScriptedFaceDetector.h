#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "tolvarenzo/platform/face/FaceDetector.h"

namespace tolvarenzo::platform::face {

// A detector for tests: each process() call takes the next scripted outcome (faces, none or
// an error) and delivers it on the main queue, never inline. With an empty script it
// delivers nullopt (no faces). Records what it was given. Thread-safe.
class ScriptedFaceDetector final : public FaceDetector {
  public:
    struct Outcome {
        std::optional<std::vector<Face>> faces;
        std::optional<foundation::Error> error;
    };
    struct Call {
        int width = 0;  // stored pixels
        int height = 0;
        ui::ImageOrientation orientation = ui::ImageOrientation::up;
    };

    explicit ScriptedFaceDetector(FaceDetectorOptions options = {}) : options_(options) {}

    const FaceDetectorOptions& options() const { return options_; }

    void enqueue(Outcome outcome);
    void enqueueFaces(std::vector<Face> faces);
    void enqueueError(foundation::Error error);
    std::vector<Call> calls() const;

    void process(const ui::Image& image, ui::ImageOrientation orientation,
                 Completion completion) override;

  private:
    FaceDetectorOptions options_;
    mutable std::mutex mutex_;
    std::deque<Outcome> script_;
    std::vector<Call> calls_;
};

}  // namespace tolvarenzo::platform::face
