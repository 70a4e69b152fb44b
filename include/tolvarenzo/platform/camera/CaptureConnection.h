#pragma once

#include <atomic>
#include <memory>

#include "tolvarenzo/platform/camera/CameraTypes.h"

namespace tolvarenzo::platform::camera {

class CaptureSession;

// The video link between a session's camera and one output or preview layer. Thread-safe.
// Active while it is enabled and its session runs.
class CaptureConnection {
  public:
    CaptureConnection(std::weak_ptr<CaptureSession> session, VideoOrientation orientation);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isActive() const;

    bool isVideoOrientationSupported() const { return true; }
    VideoOrientation videoOrientation() const { return orientation_; }
    void setVideoOrientation(VideoOrientation orientation) { orientation_ = orientation; }

  private:
    std::weak_ptr<CaptureSession> session_;
    std::atomic<bool> enabled_{true};
    std::atomic<VideoOrientation> orientation_;
};

}  // namespace tolvarenzo::platform::camera
