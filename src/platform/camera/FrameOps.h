#pragma once

// Pixel work shared by the camera's sessions, outputs and sources.

#include <vector>

#include "tolvarenzo/platform/camera/CameraTypes.h"
#include "tolvarenzo/platform/ui/Image.h"

namespace tolvarenzo::platform::camera {

// `frame` scaled to cover `size` and cropped to it around the centre (aspect kept); the same
// bitmap when it already has that size.
ui::Bitmap scaledToFill(const ui::Bitmap& frame, FrameDimensions size);

// A landscape-right sensor frame turned as a connection with `orientation` shows it.
ui::Bitmap turned(const ui::Bitmap& frame, VideoOrientation orientation);

// The EXIF orientation a photograph taken with a connection at `orientation` carries.
ui::ImageOrientation photoTag(VideoOrientation orientation);

// Mean luma of an 8x8 grid over the frame (64 values in 0...255); empty for an empty frame.
std::vector<float> lumaSignature(const ui::Bitmap& frame);

}  // namespace tolvarenzo::platform::camera
