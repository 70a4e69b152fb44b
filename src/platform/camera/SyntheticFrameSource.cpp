#include "tolvarenzo/platform/camera/SyntheticFrameSource.h"

#include <cmath>

#include "FrameTiming.h"

namespace tolvarenzo::platform::camera {

SyntheticFrameSource::SyntheticFrameSource(SceneSettings settings, double frameRate,
                                           FrameDimensions dimensions)
    : scene_(settings), frameRate_(frameRate > 0 ? frameRate : 30), dimensions_(dimensions) {}

MediaTime SyntheticFrameSource::timeOf(std::uint64_t index) const {
    return frameTime(index, frameRate_);
}

std::uint64_t SyntheticFrameSource::frameIndex(const MediaTime& presentationTime) const {
    if (!presentationTime.isValid() || presentationTime.value < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(std::llround(presentationTime.seconds() * frameRate_));
}

std::optional<SceneCorners> SyntheticFrameSource::corners(const MediaTime& presentationTime,
                                                          int width, int height) const {
    return scene_.cornersForFrame(frameIndex(presentationTime), width, height);
}

std::optional<SourceFrame> SyntheticFrameSource::nextFrame(std::optional<FrameDimensions> wanted) {
    std::uint64_t index = 0;
    {
        std::lock_guard lock(mutex_);
        index = next_++;
    }
    const FrameDimensions size = wanted.value_or(dimensions_);
    SceneFrame frame = scene_.render(index, size.width, size.height);
    return SourceFrame{std::move(frame.bitmap), timeOf(index)};
}

}  // namespace tolvarenzo::platform::camera
