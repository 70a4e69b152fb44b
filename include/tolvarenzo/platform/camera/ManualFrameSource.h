#pragma once

#include <deque>
#include <mutex>

#include "tolvarenzo/platform/camera/FrameSource.h"

namespace tolvarenzo::platform::camera {

// Test double: frames arrive only when the test pushes them, delivered through the running
// session on the pushing thread. Photographs can be scripted one request at a time.
class ManualFrameSource final : public FrameSource {
  public:
    explicit ManualFrameSource(FrameDimensions dimensions = {1920, 1080});

    // Hands a frame to the running session; false when no session is running with it.
    bool push(ui::Bitmap bitmap, MediaTime presentationTime);
    // A frame of the source's size filled with one BGRA colour.
    bool pushSolid(MediaTime presentationTime, std::uint32_t bgra = 0xff808080u);

    // The outcome of the next photograph requests, in order; afterwards the newest frame.
    void scriptPhoto(PhotoOutcome outcome);
    // open() fails with this error from now on (nullopt: opens again).
    void setOpenError(std::optional<foundation::Error> error);

    bool isStarted() const;

    std::optional<foundation::Error> open() override;
    void start() override;
    void stop() override;
    double frameRate() const override { return 0; }
    std::optional<SourceFrame> nextFrame(std::optional<FrameDimensions>) override {
        return std::nullopt;
    }
    std::optional<FrameDimensions> nativeDimensions() const override { return dimensions_; }
    std::optional<PhotoOutcome> photo() override;

  private:
    const FrameDimensions dimensions_;
    mutable std::mutex mutex_;
    std::deque<PhotoOutcome> photos_;
    std::optional<foundation::Error> openError_;
    bool started_ = false;
};

}  // namespace tolvarenzo::platform::camera
