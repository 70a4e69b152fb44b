/*
 * Draws a synthetic document scene as camera frames, pulled one at a time. Each pull takes the
 * next index under the lock, renders the current page already turned into the sensor's landscape
 * form, and stamps the frame with frameTime. corners maps a presentation time back to a frame
 * index and turns the scene's upright corners the same way.
 */
#include "tolvarenzo/platform/camera/SyntheticFrameSource.h"

#include <cmath>

#include "FrameTiming.h"

namespace tolvarenzo::platform::camera {

SyntheticFrameSource::SyntheticFrameSource(SceneSettings settings, double frameRate,
                                           FrameDimensions dimensions)
    : scene_(settings),
      frameRate_(frameRate > 0 ? frameRate : 30),
      dimensions_(dimensions),
      page_(settings.page) {}

void SyntheticFrameSource::setPage(ScenePage page) {
    std::lock_guard lock(mutex_);
    page_ = page;
}

ScenePage SyntheticFrameSource::page() const {
    std::lock_guard lock(mutex_);
    return page_;
}

SyntheticDocumentScene SyntheticFrameSource::sceneShowing() const {
    return scene_.showing(page());
}

MediaTime SyntheticFrameSource::timeOf(std::uint64_t index) const {
    return frameTime(index, frameRate_);
}

std::uint64_t SyntheticFrameSource::frameIndex(const MediaTime& presentationTime) const {
    if (!presentationTime.isValid() || presentationTime.value < 0) {
        return 0;
    }
    // Rounds to the nearest frame: at 30 fps, a time of 0.51 s gives index 15.
    return static_cast<std::uint64_t>(std::llround(presentationTime.seconds() * frameRate_));
}

std::optional<SceneCorners> SyntheticFrameSource::corners(const MediaTime& presentationTime,
                                                          int width, int height) const {
    // Upright on the portrait screen the frame is `height` wide and `width` high; the sensor
    // frame is that picture turned a quarter counter-clockwise.
    const auto upright =
        sceneShowing().cornersForFrame(frameIndex(presentationTime), height, width);
    if (!upright) {
        return std::nullopt;
    }
    // An upright point (x, y) lands at (y, height - x) in the sensor frame; with a height of 1080,
    // (0, 0) goes to (0, 1080).
    const auto toSensor = [height](ScenePoint p) { return ScenePoint{p.y, height - p.x}; };
    return SceneCorners{toSensor(upright->topLeft), toSensor(upright->topRight),
                        toSensor(upright->bottomRight), toSensor(upright->bottomLeft)};
}

std::optional<SourceFrame> SyntheticFrameSource::nextFrame(std::optional<FrameDimensions> wanted) {
    std::uint64_t index = 0;
    {
        std::lock_guard lock(mutex_);
        index = next_++;
    }
    // Frames use the asked size, or else the size given at construction. The scene is drawn height
    // by width because it is turned in the same call.
    const FrameDimensions size = wanted.value_or(dimensions_);
    // Rendered straight in the sensor's orientation: turning a finished frame costs as much
    // as drawing it.
    const SceneFrame frame = sceneShowing().render(index, size.height, size.width,
                                                   SceneTurn::quarterCounterClockwise);
    return SourceFrame{frame.bitmap, timeOf(index)};
}

}  // namespace tolvarenzo::platform::camera
