#pragma once

#include <optional>

#include "tolvarenzo/platform/camera/PixelBuffer.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo {

// The image of a camera frame: its pixel size, scale 1, orientation up; nothing for a
// buffer without pixels.
std::optional<platform::ui::Image> imageWithPixelBuffer(
    const platform::camera::PixelBuffer& pixelBuffer);

}  // namespace tolvarenzo
