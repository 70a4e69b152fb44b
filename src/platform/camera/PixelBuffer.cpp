/*
 * Wraps the held bitmap as an upright image at scale 1, or returns nothing when the bitmap is
 * empty.
 */
#include "tolvarenzo/platform/camera/PixelBuffer.h"

namespace tolvarenzo::platform::camera {

std::optional<ui::Image> PixelBuffer::makeImage() const {
    if (bitmap_.empty()) {
        return std::nullopt;
    }
    return ui::Image::withBitmap(bitmap_, 1.0, ui::ImageOrientation::up);
}

}  // namespace tolvarenzo::platform::camera
