#pragma once

#include <optional>

#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo {

// The scanner's black-and-white enhancement of the upright picture: the light evened out so the
// paper reads white under a shadow or in a dim room, then per pixel, luma at or below 0.25 gives
// black, at or above 0.75 white, a smooth step in between; opaque, scale 1. An evenly lit page
// comes out as that step alone gives it. None without pixels.
std::optional<platform::ui::Image> thresholdedImage(const platform::ui::Image& image);

}  // namespace tolvarenzo
