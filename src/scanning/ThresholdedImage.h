#pragma once

#include <optional>

#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo {

// The scanner's black-and-white enhancement of the upright picture: per pixel, luma at or
// below 0.25 gives black, at or above 0.75 white, a smooth step in between; opaque, scale 1.
// None without pixels.
std::optional<platform::ui::Image> thresholdedImage(const platform::ui::Image& image);

}  // namespace tolvarenzo
