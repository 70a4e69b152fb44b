#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "tolvarenzo/platform/imaging/Image.h"
#include "tolvarenzo/platform/vision/DetectRectanglesRequest.h"
#include "tolvarenzo/platform/vision/RectangleDetector.h"

namespace tolvarenzo::platform::vision {

// Runs analysis requests on one image, synchronously on the calling thread.
class ImageRequestHandler {
  public:
    // A camera frame's BGRA pixels, as stored.
    explicit ImageRequestHandler(
        ui::Bitmap pixelBuffer,
        imaging::ImagePropertyOrientation orientation = imaging::ImagePropertyOrientation::up,
        std::shared_ptr<RectangleDetector> detector = nullptr);
    // A processing image together with the orientation that turns it upright; results
    // refer to the upright image.
    ImageRequestHandler(const imaging::Image& image, imaging::ImagePropertyOrientation orientation,
                        std::shared_ptr<RectangleDetector> detector = nullptr);

    // Performs each request in order; each request's completion runs before the next
    // starts. Returns the first error (its request's completion got it too); nullopt when
    // every request succeeded.
    std::optional<foundation::Error> perform(
        const std::vector<std::shared_ptr<DetectRectanglesRequest>>& requests);

  private:
    ui::Bitmap pixels_;
    imaging::ImagePropertyOrientation orientation_;
    std::shared_ptr<RectangleDetector> detector_;
};

}  // namespace tolvarenzo::platform::vision
