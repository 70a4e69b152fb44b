#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "tolvarenzo/platform/foundation/Error.h"
#include "tolvarenzo/platform/vision/DetectRectanglesRequest.h"
#include "tolvarenzo/scanning/Quadrilateral.h"

namespace tolvarenzo {

using RectangleCompletion = std::function<void(std::optional<Quadrilateral>)>;

// The document search of one image: at least 0.8 confidence, at most 15 outlines, aspect
// ratio from 0.3; every other setting stays at the detector's default. Its completion hands
// completeRectangleRequest the finished request and the image's pixel size.
std::shared_ptr<platform::vision::DetectRectanglesRequest> makeRectangleDetectionRequest(
    double width, double height, RectangleCompletion completion);

// Reduces a finished search to one outline: the largest by perimeter, in image pixels with
// the origin still at the bottom left. Calls `completion` exactly once, with nothing when the
// search failed, found nothing, or returned something other than rectangle outlines.
void completeRectangleRequest(const platform::vision::DetectRectanglesRequest& request,
                              const std::optional<platform::foundation::Error>& error, double width,
                              double height, const RectangleCompletion& completion);

}  // namespace tolvarenzo
