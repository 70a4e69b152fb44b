/*
 * Converts a camera pixel buffer to an image, or nothing when conversion fails.
 */
#include "tolvarenzo/liveness/PixelBufferImage.h"

namespace tolvarenzo {

std::optional<platform::ui::Image> imageWithPixelBuffer(
    const platform::camera::PixelBuffer& pixelBuffer) {
    return pixelBuffer.makeImage();
}

}  // namespace tolvarenzo
