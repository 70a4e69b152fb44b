/*
 * Holds an image's pixels together with its scale and orientation.
 */
#pragma once

#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::platform::ui {

struct Image::Impl {
    Bitmap bitmap;
    double scale = 1.0;
    ImageOrientation orientation = ImageOrientation::up;
};

}  // namespace tolvarenzo::platform::ui
