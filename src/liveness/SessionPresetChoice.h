#pragma once

#include <optional>
#include <string>

#include "tolvarenzo/platform/camera/CameraTypes.h"

namespace tolvarenzo::liveness {

// The liveness camera's preset: 1920x1080 on a device with a notch (a key window whose top
// safe-area inset is over 24 points) other than the "iPhone X", else 640x480.
platform::camera::SessionPreset livenessSessionPreset(std::optional<double> keyWindowTopInset,
                                                      const std::string& modelName);

}  // namespace tolvarenzo::liveness
