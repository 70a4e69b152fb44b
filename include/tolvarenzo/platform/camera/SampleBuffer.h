#pragma once

#include <optional>

#include "tolvarenzo/platform/camera/MediaTime.h"
#include "tolvarenzo/platform/camera/PixelBuffer.h"
#include "tolvarenzo/platform/foundation/Data.h"

namespace tolvarenzo::platform::camera {

// One sample of a capture output: a presentation time and either a frame's pixels or encoded
// bytes (a photograph's JPEG).
struct SampleBuffer {
    MediaTime presentationTimeStamp;
    std::optional<PixelBuffer> imageBuffer;
    std::optional<foundation::Data> dataBuffer;
};

}  // namespace tolvarenzo::platform::camera
