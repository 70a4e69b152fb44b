#pragma once

#include <memory>

#include "tolvarenzo/platform/camera/FrameSource.h"

namespace tolvarenzo::platform::camera {

// A V4L2 camera (/dev/video<index>) read through OpenCV. It is opened when a device input is
// made and each time a session starts, and let go when the session stops; presentation
// times come from the installed dispatch clock, in nanoseconds.
class WebcamFrameSource final : public FrameSource {
  public:
    // `requested`: the capture size to ask the camera for (it may pick another).
    explicit WebcamFrameSource(int index, std::optional<FrameDimensions> requested = std::nullopt);
    ~WebcamFrameSource() override;

    std::optional<foundation::Error> open() override;
    void start() override;
    void stop() override;
    double frameRate() const override;
    bool pacesItself() const override { return true; }
    std::optional<SourceFrame> nextFrame(std::optional<FrameDimensions> wanted) override;
    std::optional<FrameDimensions> nativeDimensions() const override;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace tolvarenzo::platform::camera
