#pragma once

#include <optional>

#include "tolvarenzo/platform/foundation/Data.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo {

// The upright picture of `image` with its pixel width and height multiplied by `factor`
// (truncated), at scale 1. None without pixels or for a size that comes to nothing.
std::optional<platform::ui::Image> rescaled(const platform::ui::Image& image, double factor);

// A PDF document of one 595 × 842-point page showing `image` with its top-left corner at
// (40, 40): at its size in points when that fits inside the 40-point margins, else shrunk to
// fit them, proportions kept. The page holds all of the image's pixels (JPEG for a colour
// photograph, lossless for grey and black-and-white scans) whatever size it is shown at. None
// when the page cannot be written.
std::optional<platform::foundation::Data> singlePagePDFData(const platform::ui::Image& image);

}  // namespace tolvarenzo
