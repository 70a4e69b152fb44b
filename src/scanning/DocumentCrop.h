#pragma once

#include <optional>

#include "tolvarenzo/platform/ui/Image.h"
#include "tolvarenzo/scanning/Quadrilateral.h"

namespace tolvarenzo {

// The document inside `outline` cut out of the upright picture of `image` and straightened
// to a rectangle, at scale 1 and orientation up. The outline is in `image`'s points (its
// size), top-left origin, corners in any order. None without pixels or for an outline that
// collapses to a line or a point.
std::optional<platform::ui::Image> straightenedDocument(const platform::ui::Image& image,
                                                        const Quadrilateral& outline);

// The outline an editor draws again at a layout pass: `stored` (image points), unless the
// user dragged the shown outline since it was last drawn as `lastDrawn` at `lastScale` view
// points per image point; then the dragged outline, in image points.
Quadrilateral keptOutline(const Quadrilateral& stored, const std::optional<Quadrilateral>& shown,
                          const std::optional<Quadrilateral>& lastDrawn, double lastScale);

}  // namespace tolvarenzo
