#pragma once

#include <optional>

#include "tolvarenzo/platform/camera/PixelBuffer.h"

namespace tolvarenzo::liveness {

// Receives the frames that pass the camera preview's throttle, on its camera queue.
class TolvarenzoCameraPreviewDelegate {
  public:
    virtual ~TolvarenzoCameraPreviewDelegate() = default;
    // An absent buffer stands for a frame without pixels.
    virtual void handleFrame(const std::optional<platform::camera::PixelBuffer>& pixelBuffer) = 0;
};

}  // namespace tolvarenzo::liveness
