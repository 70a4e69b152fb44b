#pragma once

#include <string>

#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::liveness {

// What the challenge screen reports to the liveness entry object. Main thread.
class LivenessCheckDelegate {
  public:
    virtual ~LivenessCheckDelegate() = default;
    virtual void livenessCheckCameraAccessDenied() = 0;
    // The camera is allowed but cannot be used: there is none, or it cannot be opened.
    virtual void livenessCheckCameraUnavailable() = 0;
    virtual void livenessCheckCancelled() = 0;
    virtual void livenessCheckCaptured(const platform::ui::Image& image) = 0;
    virtual void livenessCheckFailed(const std::string& message) = 0;
};

}  // namespace tolvarenzo::liveness
