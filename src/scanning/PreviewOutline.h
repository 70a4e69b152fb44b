#pragma once

#include "tolvarenzo/platform/graphics/Geometry.h"
#include "tolvarenzo/scanning/Quadrilateral.h"

namespace tolvarenzo {

// Where an outline found on a landscape camera frame of `imageSize` (frame pixels, top-left
// origin) shows on an overlay of `bounds` above the portrait preview, which fills the overlay
// with the frame turned a quarter clockwise and centred.
Quadrilateral previewOutline(const Quadrilateral& quad, platform::graphics::Size imageSize,
                             const platform::graphics::Rect& bounds);

}  // namespace tolvarenzo
