#pragma once

#include <optional>

#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo {

// `image` turned by `radians` (clockwise on screen for a positive angle) about its centre,
// on a transparent canvas the size of the turned picture's bounding box in points, each
// side rounded down, at the image's own scale. Nothing when a side rounds down to zero.
std::optional<platform::ui::Image> rotated(const platform::ui::Image& image, float radians);

}  // namespace tolvarenzo
