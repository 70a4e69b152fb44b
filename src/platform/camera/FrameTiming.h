#pragma once

#include <cmath>
#include <cstdint>

#include "tolvarenzo/platform/camera/MediaTime.h"

namespace tolvarenzo::platform::camera {

// Presentation time of frame `index` at `frameRate`: exact steps at a whole frame rate,
// microseconds otherwise.
inline MediaTime frameTime(std::uint64_t index, double frameRate) {
    const double rounded = std::round(frameRate);
    if (rounded >= 1 && rounded == frameRate && rounded < 1e6) {
        return MediaTime::make(static_cast<std::int64_t>(index),
                               static_cast<std::int32_t>(rounded));
    }
    return MediaTime::fromSeconds(static_cast<double>(index) / frameRate, 1000000);
}

}  // namespace tolvarenzo::platform::camera
